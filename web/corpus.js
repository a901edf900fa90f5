// Every catalogued document and documentation page, fetched for the search
// index and the map. Files that fail are left out and named.
import { fetchText } from "./net.js";

const PARALLEL = 8;

async function inParallel(items, work) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const at = next++;
      results[at] = await work(items[at]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(PARALLEL, items.length) }, worker));
  return results;
}

// files: catalogue entries; pages: paths under docs/. Gives
// { documents: [{ file, value }], pages: [{ page, source }], failed: [names] }.
export async function loadCorpus(files, pages, urlOf) {
  const failed = [];
  const documents = (await inParallel(files, async (file) => {
    try {
      return { file, value: JSON.parse(await fetchText(urlOf.data(file.fileName))) };
    } catch {
      failed.push(file.fileName);
      return null;
    }
  })).filter(Boolean);
  const texts = (await inParallel(pages, async (page) => {
    try {
      return { page, source: await fetchText(urlOf.docs(page)) };
    } catch {
      failed.push(page);
      return null;
    }
  })).filter(Boolean);
  return { documents, pages: texts, failed };
}
