const { invoke } = window.__ORIEL__.core;

let greetInputEl;
let greetMsgEl;

async function greet() {
  // The reply is shown as plain text, never as markup.
  greetMsgEl.textContent = await invoke("greet", {
    name: greetInputEl.value,
  });
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form").addEventListener("submit", (e) => {
    e.preventDefault();
    greet();
  });
});
