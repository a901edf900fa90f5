// A documentation page from docs/, rendered from its Markdown.
import { fetchText, describeFailure, OfflineError } from "./net.js";
import { renderMarkdown } from "./markdown.js";
import { docsHref, urls } from "./router.js";
import { $, showMessage, showSection, setPageTitle } from "./view.js";

// Relative links between documentation pages stay inside the viewer; links
// to other files under docs/ open the file itself.
function docsLink(currentPath) {
  const base = new URL(currentPath, "http://docs.invalid/");
  return (anchor, href) => {
    if (/^https?:\/\//i.test(href)) {
      anchor.target = "_blank";
      anchor.rel = "noopener noreferrer";
      return;
    }
    const target = new URL(href, base);
    let path;
    try {
      path = decodeURIComponent(target.pathname.slice(1));
    } catch {
      return; // a link whose escapes do not decode stays as written
    }
    if (target.host !== base.host || !path) return;
    if (path.endsWith(".md")) anchor.href = docsHref(path);
    else anchor.href = urls.docs(path) + target.search + target.hash;
  };
}

// The heading of a page's section, found by its text.
function showHeading(heading) {
  const plain = (text) => text.replace(/[`*_]/g, "").trim();
  const found = [...$("docs-page").querySelectorAll("h1, h2, h3, h4, h5, h6")].find((h) => plain(h.textContent) === heading);
  if (!found) return;
  found.classList.add("render-target");
  found.scrollIntoView({ block: "start" });
}

export function docsView() {
  let shown = null; // { path, text }

  async function open({ name: path, heading }, isCurrent, { live = false } = {}) {
    if (!live) {
      showSection("docs");
      $("docs-file").textContent = path;
      showMessage($("docs-error"), "");
      $("docs-page").replaceChildren();
      shown = null;
      setPageTitle(path);
    }
    if (path.split("/").includes("..") || path.startsWith("/")) {
      showMessage($("docs-error"), `The page ${path} is outside the documentation.`);
      return;
    }
    try {
      const source = await fetchText(urls.docs(path));
      if (!isCurrent()) return;
      if (live && shown?.text === source) return;
      const scrollTop = $("content").scrollTop;
      shown = { path, text: source };
      showMessage($("docs-error"), "");
      $("docs-page").replaceChildren(renderMarkdown(source, docsLink(path)));
      setPageTitle($("docs-page").querySelector("h1")?.textContent.trim() || path);
      if (live) $("content").scrollTop = scrollTop;
      else if (heading) showHeading(heading);
    } catch (error) {
      if (!isCurrent()) return;
      if (live && error instanceof OfflineError) throw error;
      shown = null;
      $("docs-page").replaceChildren();
      setPageTitle(path);
      showMessage($("docs-error"), `The page ${path} could not be loaded: ` + describeFailure(error));
    }
  }

  return { open };
}
