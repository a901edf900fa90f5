// Markdown to DOM without ever parsing HTML: marked only tokenises, and every
// token becomes an element whose text is set through textContent. Raw HTML in
// a page is shown as text, so a documentation file cannot inject markup.
import { lexer } from "./vendor/marked.esm.js";
import { element } from "./view.js";

const blockTags = { blockquote: "blockquote", hr: "hr" };
const inlineTags = { strong: "strong", em: "em", del: "del", codespan: "code", br: "br" };

// Links may point at other documentation pages (relative) or at web pages;
// anything else (javascript:, data:, ...) is shown as plain text.
function safeHref(href) {
  if (typeof href !== "string") return null;
  if (/^https?:\/\//i.test(href)) return href;
  if (/^[a-z][a-z0-9+.-]*:/i.test(href) || href.startsWith("/") || href.startsWith("\\")) return null;
  return href;
}

function appendInline(parent, tokens, onLink) {
  for (const token of tokens ?? []) {
    if (token.type === "link") {
      const href = safeHref(token.href);
      const node = href === null ? element("span") : element("a");
      if (href !== null) {
        node.setAttribute("href", href);
        if (onLink) onLink(node, href);
      }
      appendInline(node, token.tokens, onLink);
      parent.append(node);
    } else if (token.type === "image") {
      parent.append(document.createTextNode(token.text || token.href || ""));
    } else if (inlineTags[token.type]) {
      const node = element(inlineTags[token.type]);
      if (token.type === "codespan") node.textContent = token.text;
      else appendInline(node, token.tokens, onLink);
      parent.append(node);
    } else if (token.tokens) {
      appendInline(parent, token.tokens, onLink);
    } else {
      parent.append(document.createTextNode(token.text ?? token.raw ?? ""));
    }
  }
}

function appendList(parent, token, onLink) {
  const list = element(token.ordered ? "ol" : "ul");
  if (token.ordered && token.start !== "" && token.start !== 1) list.setAttribute("start", String(token.start));
  for (const item of token.items) {
    const li = element("li");
    appendBlocks(li, item.tokens, onLink);
    list.append(li);
  }
  parent.append(list);
}

function appendTable(parent, token, onLink) {
  const table = element("table");
  const headRow = element("tr");
  for (const cell of token.header) {
    const th = element("th");
    appendInline(th, cell.tokens, onLink);
    headRow.append(th);
  }
  table.append(element("thead"));
  table.tHead.append(headRow);
  const body = element("tbody");
  for (const row of token.rows) {
    const tr = element("tr");
    for (const cell of row) {
      const td = element("td");
      appendInline(td, cell.tokens, onLink);
      tr.append(td);
    }
    body.append(tr);
  }
  table.append(body);
  parent.append(table);
}

function appendBlocks(parent, tokens, onLink) {
  for (const token of tokens ?? []) {
    switch (token.type) {
      case "space":
        break;
      case "heading": {
        const node = element("h" + Math.min(Math.max(token.depth, 1), 6));
        appendInline(node, token.tokens, onLink);
        parent.append(node);
        break;
      }
      case "paragraph": {
        const node = element("p");
        appendInline(node, token.tokens, onLink);
        parent.append(node);
        break;
      }
      case "code": {
        const pre = element("pre");
        pre.append(element("code", null, token.text));
        parent.append(pre);
        break;
      }
      case "list":
        appendList(parent, token, onLink);
        break;
      case "table":
        appendTable(parent, token, onLink);
        break;
      case "html":
        parent.append(element("pre", null, token.text));
        break;
      case "text":
        // A tight list item holds text tokens with inline children.
        appendInline(parent, token.tokens ?? [token], onLink);
        break;
      default:
        if (blockTags[token.type]) {
          const node = element(blockTags[token.type]);
          appendBlocks(node, token.tokens, onLink);
          parent.append(node);
        } else {
          parent.append(element("p", null, token.raw ?? ""));
        }
    }
  }
}

// Returns a fragment holding the page; onLink(anchor, href) lets the caller
// take over navigation for links it understands.
export function renderMarkdown(source, onLink) {
  const fragment = document.createDocumentFragment();
  appendBlocks(fragment, lexer(source, { gfm: true }), onLink);
  return fragment;
}
