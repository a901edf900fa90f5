// A reference opened where it stands: which node it leads to, followed
// through nodes that are nothing but a "$ref" of their own, and when not to
// open it: a node that holds a branch already open above it (it would open
// again and again), or a chain of references past its bound. Pure; the
// caller gives the lookup that reads the documents named, and nothing else
// is read.
import { parseReference } from "./refs.js";

// pointer lies at or under outer (both JSON Pointers).
export function within(pointer, outer) {
  return outer === "" || pointer === outer || pointer.startsWith(outer + "/");
}

// levels: the branches open above a reference, outermost first, each
// { name, root, at }: in document name, the tree shown from the node at
// root, in which the reference at `at` was opened (for the reference being
// opened: its own place). Gives the level whose open branches hold target
// ({ name, pointer }), or undefined: target is at or above the reference
// there, and at or under the root shown.
export function refersBack(target, levels) {
  return levels.find((level) => level.name === target.name && within(target.pointer, level.root) && within(level.at, target.pointer));
}

// A node that is nothing but a reference: { "$ref": text }.
function onlyReference(value) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const keys = Object.keys(value);
  return keys.length === 1 && keys[0] === "$ref" && typeof value.$ref === "string" ? value.$ref : null;
}

// Follows reference ({ name, pointer }) to the node it leads to.
// levels: as for refersBack, the reference's own place last; steps: the
// references already followed above it; lookup(name, pointer) gives (a
// promise of) { value, title, version } for the node, or { broken } or
// { failure } with the reason; known(name) tells a document's name.
// Gives { value, title, target, hops, versions } (target: where the node
// was found; hops: each node looked up on the way, the reference first),
// or { back } (the node refers back to a branch open above), { stopped }
// (the chain reached maxSteps), { broken } or { failure }, each with hops.
export async function resolveInPlace(reference, { levels, steps = 0, known = () => false, maxSteps }, lookup) {
  const hops = [];
  const versions = [];
  let target = reference;
  for (;;) {
    if (steps + hops.length >= maxSteps) return { stopped: maxSteps, hops, versions };
    const seen = refersBack(target, levels) || hops.some((hop) => hop.name === target.name && hop.pointer === target.pointer);
    if (seen) return { back: target, hops, versions };
    hops.push(target);
    const found = await lookup(target.name, target.pointer);
    versions.push([target.name, found.version]);
    if (found.broken !== undefined || found.failure !== undefined) return { ...found, hops, versions };
    const next = onlyReference(found.value);
    if (next === null) return { value: found.value, title: found.title, target, hops, versions };
    const parsed = parseReference(next, target.name, true, known);
    if (!parsed || parsed.error) return { broken: parsed?.error ?? `${next} is no reference`, hops, versions };
    target = { name: parsed.name, pointer: parsed.pointer };
  }
}

// The hint for a reference: the title and description of the node it leads
// to (a member named title or name, and description), else the title of its
// document; with where it is.
export function describeTarget({ value, title, target }) {
  const text = (candidate) => (typeof candidate === "string" && candidate.trim() ? candidate.trim() : null);
  const own = value !== null && typeof value === "object" && !Array.isArray(value);
  const name = (own ? text(value.title) ?? text(value.name) : null) ?? (target.pointer === "" ? text(title) : null);
  const description = own ? text(value.description) : null;
  const where = target.name + (target.pointer ? "#" + target.pointer : "");
  return [name, description].filter(Boolean).join(": ") + (name || description ? ` (${where})` : where);
}
