// Renders a definition document through the Mustache view template that the
// catalogue names. Only escaped tags are accepted: a template that would
// write a document value unescaped ({{{ }}} or {{& }}) is refused.
import Mustache from "./vendor/mustache.mjs";

export class TemplateError extends Error {}

// The catalogue's renderer is named "<origin>:Mustache"; the prefix varies.
export function findMustacheRenderer(catalogue) {
  const custom = Array.isArray(catalogue?.custom) ? catalogue.custom : [];
  return custom.find((entry) =>
    typeof entry?.renderer === "string" && entry.renderer.split(":").pop() === "Mustache" &&
    typeof entry.url === "string" && entry.url !== "") ?? null;
}

function hasUnescapedTag(tokens) {
  return tokens.some((token) => token[0] === "&" || (Array.isArray(token[4]) && hasUnescapedTag(token[4])));
}

// Returns a fragment; throws TemplateError when the template cannot be used.
export function renderTemplate(source, value) {
  let tokens;
  try {
    tokens = Mustache.parse(source);
  } catch (error) {
    throw new TemplateError(`the template cannot be parsed (${error.message})`);
  }
  if (hasUnescapedTag(tokens)) {
    throw new TemplateError("the template writes values unescaped ({{{ }}} or {{& }}), which this viewer does not allow");
  }
  const holder = document.createElement("template");
  holder.innerHTML = Mustache.render(source, value);
  return holder.content;
}
