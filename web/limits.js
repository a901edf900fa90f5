// Every bound of the viewer, each named once.

// Well inside the two seconds in which an edit on disk must show.
export const POLL_MS = 1000;

// Search results shown at once; "Show more" adds as many again.
export const RESULT_PAGE = 50;

// Matching fields listed under one document's search result.
export const FIELDS_PER_RESULT = 4;

// Documents asked for at the same time. Chromium opens at most six
// connections to one server and its network thread is the limit of a long
// read; enough requests waiting in its queue keep that thread busy while
// the reading thread is busy itself. Beyond this many the last answers only
// pile up at the end.
export const PARALLEL_FETCHES = 64;

// A list of at most this many documents is read in the index worker itself;
// a longer one in a reader worker started for it, which costs a worker's
// start but leaves the index worker's thread to the index.
export const READ_HERE_AT_MOST = 100;

// Beyond this many boxes a whole map is no longer readable: the map then
// shows groups by file-name prefix, or the neighbourhood of one document.
export const MAP_WHOLE_LIMIT = 150;

// A map is drawn as laid out when, fitted to its canvas, it is shown at this
// scale or more (titles of about 10 px); below it, up to MAP_GROUPS
// documents are set in a grid, and more as groups.
export const MAP_READABLE_SCALE = 0.7;

// Groups shown at most when the catalogue is too large for a whole map: as
// many as still read, fitted, on a phone's screen; a group of more than
// MAP_WHOLE_LIMIT documents opens as groups again.
export const MAP_GROUPS = 24;

// The documents that are not open are checked against the disk by
// conditional requests, the one checked longest ago first: at most this
// many a second, so a folder of up to this many documents has each checked
// every second, and a larger one each every size / this many seconds
// (2,000 documents: 7 s; 10,000: 34 s).
export const REVALIDATIONS_PER_SECOND = 300;

// Of those requests at the same time: Chromium opens at most six
// connections to one server, so two stay free for the open document's own
// check and the catalogue's.
export const REVALIDATIONS_IN_FLIGHT = 4;

// The rendered view of a large document draws at most this many items of
// one list and this many values in all (a 10 MiB document would take the
// page seconds to lay out); the JSON tree shows the rest.
export const RENDERED_ITEMS = 500;
export const RENDERED_VALUES = 20_000;

// The versions last shown that are kept between visits, to show at the next
// visit what changed in a document since it was last seen: at most this many
// documents, each at most SHOWN_TEXT_MAX characters (a longer one is not
// kept), SHOWN_TOTAL characters together (about twice as many bytes at most);
// the one shown longest ago goes first.
export const SHOWN_KEPT = 50;
export const SHOWN_TEXT_MAX = 256 * 1024;
export const SHOWN_TOTAL = 2 * 1024 * 1024;

// A chain of references opened in place stops after this many steps, those
// followed through nodes that are nothing but a "$ref" counted too.
export const REFERENCE_STEPS = 32;

// Documents that references opened in place lead into, kept parsed by the
// reference worker: at most this many, of at most REFERENCED_TEXT_KEPT
// characters together (a parsed document takes several times its text),
// the one asked for longest ago going first; the one asked for last stays.
export const REFERENCED_DOCUMENTS_KEPT = 8;
export const REFERENCED_TEXT_KEPT = 16 * 1024 * 1024;
