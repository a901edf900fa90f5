// What the viewer remembers between visits, and what it tells from that:
// which documents are new, changed or gone since the last visit, and which
// versions last shown are kept within their bounds. Pure; visit-store.js
// keeps the memory in the browser and view-visits.js shows it.
//
// The documents of a visit: [[name, fingerprint, title], ...].

// before: the documents of the last visit (or null: none remembered);
// now: Map name -> fingerprint of the documents read in this visit;
// listed: the names listed now, in order; titleOf(name): the title now.
// Gives what changed, each in the list's order (gone: by name), and the
// documents to remember: those listed, with the fingerprint of this visit
// or, for one not read (yet), of the last.
export function compareVisits(before, now, listed, titleOf) {
  const earlier = new Map((before ?? []).map(([name, hash, title]) => [name, { hash, title }]));
  const added = [];
  const changed = [];
  const remember = [];
  for (const name of listed) {
    const hash = now.get(name) ?? earlier.get(name)?.hash;
    if (hash === undefined) continue;
    remember.push([name, hash, titleOf(name) || earlier.get(name)?.title || ""]);
    if (!before || !now.has(name)) continue;
    if (!earlier.has(name)) added.push(name);
    else if (earlier.get(name).hash !== hash) changed.push(name);
  }
  const listedNow = new Set(listed);
  const gone = [...earlier].filter(([name]) => !listedNow.has(name)).map(([name, { title }]) => ({ name, title }))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { added, changed, gone, remember };
}

// The versions last shown are kept for at most count documents, each at
// most each characters, total together; the one shown longest ago goes
// first. directory: [{ name, size, time }], the one shown longest ago first.
// Gives the directory with entry in it (or without it, when its text is too
// long to keep), whether its text is kept, and the names whose texts go.
export function keepShown(directory, entry, { count, each, total }) {
  const had = directory.some((other) => other.name === entry.name);
  const rest = directory.filter((other) => other.name !== entry.name);
  if (entry.size > each) return { directory: rest, kept: false, drop: had ? [entry.name] : [] };
  const kept = [...rest, entry];
  const drop = [];
  let size = kept.reduce((sum, other) => sum + other.size, 0);
  while (kept.length > count || size > total) {
    const oldest = kept.shift();
    size -= oldest.size;
    drop.push(oldest.name);
  }
  return { directory: kept, kept: true, drop };
}
