// A large document cut down for its rendered view: each list to its first
// items, and all lists together to a number of values, so that the view's
// template writes an amount of markup that the page lays out in a moment.
import { childPointer } from "./pointer.js";

// Gives { value, cut: [{ pointer, shown, length }] }: the value with its
// lists cut, and each list that was cut, in document order.
export function trimLists(value, { perList, values }) {
  let left = values;
  const cut = [];
  const copy = (node, pointer) => {
    left--;
    if (node === null || typeof node !== "object") return node;
    if (Array.isArray(node)) {
      const items = [];
      for (let i = 0; i < node.length && i < perList && left > 0; i++) items.push(copy(node[i], childPointer(pointer, String(i))));
      if (items.length < node.length) cut.push({ pointer, shown: items.length, length: node.length });
      return items;
    }
    const members = {};
    for (const [key, member] of Object.entries(node)) members[key] = copy(member, childPointer(pointer, key));
    return members;
  };
  const trimmed = copy(value, "");
  return { value: trimmed, cut };
}
