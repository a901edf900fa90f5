// Every bound of the viewer, each named once.

// Well inside the two seconds in which an edit on disk must show.
export const POLL_MS = 1000;

// Search results shown at once; "Show more" adds as many again.
export const RESULT_PAGE = 50;

// Matching fields listed under one document's search result.
export const FIELDS_PER_RESULT = 4;

// Documents asked for at the same time. Chromium opens at most six
// connections to one server; a few more requests waiting keep them busy
// while the index worker takes in what has arrived, and no more than that
// keeps a large folder from flooding the browser's queue.
export const PARALLEL_FETCHES = 16;

// Beyond this many boxes a whole map is no longer readable: the map then
// shows groups by file-name prefix, or the neighbourhood of one document.
export const MAP_WHOLE_LIMIT = 150;

// Groups shown at most when the catalogue is too large for a whole map.
export const MAP_GROUPS = 40;
