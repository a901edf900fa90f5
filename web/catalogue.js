// Which documents there are: the catalogue at api/view, or, while it
// fails, the .json files of the data folder's listing.
import { fetchText } from "./net.js";
import { findMustacheRenderer } from "./template.js";

function validCatalogue(value) {
  return value !== null && typeof value === "object" && Array.isArray(value.files) &&
    value.files.every((file) => typeof file?.fileName === "string" && typeof file.describe === "string");
}

// Gives { text, files, renderer }; throws what went wrong.
export async function fetchCatalogue() {
  const text = await fetchText("api/view");
  const value = JSON.parse(text);
  if (!validCatalogue(value)) throw new Error("the answer does not list any files");
  return { text, files: value.files, renderer: findMustacheRenderer(value) };
}

// The names the catalogue would read: the listing's entries that end in
// .json. A folder is listed with a slash at its end, so it is left out.
export async function fetchListing() {
  const html = await fetchText("data/");
  const page = new DOMParser().parseFromString(html, "text/html");
  return [...page.querySelectorAll("pre a")].map((link) => link.textContent).filter((name) => name.endsWith(".json"));
}
