// What the views share, held in one place: each part under its key, and
// whoever follows a part told when it changes, so that a view draws itself
// anew instead of being called by whoever changed it. Plain data, no copies:
// a part changes when it is set to another value (another array, not the
// same one changed in place).
export function newStore(initial) {
  let state = { ...initial };
  const followers = []; // { keys, hear }

  const get = (key) => state[key];

  // changes: { key: value, ... }. Each follower of a changed part hears
  // once, after every part has its new value, in the order they followed.
  function set(changes) {
    const changed = Object.keys(changes).filter((key) => !Object.is(state[key], changes[key]));
    if (changed.length === 0) return;
    state = { ...state, ...changes };
    for (const follower of [...followers]) {
      if (follower.keys.some((key) => changed.includes(key))) follower.hear(state, changed);
    }
  }

  const update = (key, change) => set({ [key]: change(state[key]) });

  // keys: one key or a list of them; hear(state, changed) after each change
  // of one of them. Gives the way to stop following.
  function subscribe(keys, hear) {
    const follower = { keys: [].concat(keys), hear };
    followers.push(follower);
    return () => {
      const at = followers.indexOf(follower);
      if (at >= 0) followers.splice(at, 1);
    };
  }

  return { get, set, update, subscribe };
}
