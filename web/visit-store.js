// The viewer's memory of earlier visits, kept in this browser's IndexedDB and
// never sent anywhere. One database for the origin; each record's key starts
// with the viewer's address (origin and path), so that two viewers under one
// origin keep apart:
//   [address, "documents"]     { time, documents: [[name, fingerprint, title]] }
//   [address, "shown"]         { directory: [{ name, size, time }] }, see keepShown
//   [address, "text", name]    { text, time }: the version of name last shown
// Every call gives a promise that fails when the browser refuses: no
// IndexedDB, storage switched off, the quota used up.
const DATABASE = "defview-visits";
const STORE = "memory";

function opened() {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === "undefined" || !indexedDB) throw new Error("this browser offers the page no IndexedDB");
    const request = indexedDB.open(DATABASE, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => {
      const db = request.result;
      // A newer viewer in another tab needs the database to itself.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error ?? new Error("the storage could not be opened"));
    request.onblocked = () => reject(new Error("another tab holds the storage open"));
  });
}

// Runs work(store) in one transaction; gives the result of the request that
// work gives back, once the transaction has been written.
function inTransaction(db, mode, work) {
  return new Promise((resolve, reject) => {
    const transaction = db.transaction(STORE, mode);
    const request = work(transaction.objectStore(STORE));
    transaction.oncomplete = () => resolve(request?.result);
    transaction.onabort = () => reject(transaction.error ?? new Error("the browser did not keep it"));
  });
}

export function openMemory(address) {
  const db = opened();
  const run = (mode, work) => db.then((handle) => inTransaction(handle, mode, work));
  const key = (...rest) => [address, ...rest];
  return {
    documents: () => run("readonly", (store) => store.get(key("documents"))),
    saveDocuments: (documents, time) => run("readwrite", (store) => store.put({ time, documents }, key("documents"))),
    shown: () => run("readonly", (store) => store.get(key("shown"))).then((record) => record?.directory ?? []),
    text: (name) => run("readonly", (store) => store.get(key("text", name))),
    // The directory, the text of name when kept, and the texts dropped, at once.
    saveShown: (directory, name, record, drop) => run("readwrite", (store) => {
      for (const other of drop) store.delete(key("text", other));
      if (record) store.put(record, key("text", name));
      return store.put({ directory }, key("shown"));
    }),
    // Every record of this address; [address, []] sorts after every key that
    // continues with a text.
    forget: () => run("readwrite", (store) => store.delete(IDBKeyRange.bound(key(), key([])))),
  };
}
