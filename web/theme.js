// Light or dark: the system's preference until the toggle is used, then the
// choice remembered in this browser.
const KEY = "defview-theme";
const systemDark = window.matchMedia("(prefers-color-scheme: dark)");

function stored() {
  try {
    const value = localStorage.getItem(KEY);
    return value === "light" || value === "dark" ? value : null;
  } catch {
    return null; // storage switched off: follow the system
  }
}

let choice = stored();

function effective() {
  return choice ?? (systemDark.matches ? "dark" : "light");
}

function show(button) {
  if (choice) document.documentElement.dataset.theme = choice;
  else delete document.documentElement.dataset.theme;
  const dark = effective() === "dark";
  button.setAttribute("aria-pressed", String(dark));
  button.title = dark ? "Dark theme is on; switch to the light one" : "Dark theme is off; switch to it";
}

export function initTheme(button) {
  show(button);
  button.addEventListener("click", () => {
    choice = effective() === "dark" ? "light" : "dark";
    try {
      localStorage.setItem(KEY, choice);
    } catch {
      // not remembered, but switched for this page
    }
    show(button);
  });
  systemDark.addEventListener("change", () => show(button));
}
