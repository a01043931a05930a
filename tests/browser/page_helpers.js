// What every browser test of the unit's pages needs: the server's address,
// numbered full-page screenshots, waiting for a condition, logging in, the
// session's id and what the simulated network received.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const path = require("node:path");

const BASE = "http://127.0.0.1";

// A function that saves each page it is given as the next numbered
// screenshot in `directory`.
function shooter(directory) {
  let number = 0;
  return async function shot(p, name) {
    number += 1;
    await p.screenshot({ path: path.join(directory, String(number).padStart(2, "0") + "-" + name + ".png"), fullPage: true });
  };
}

// What the simulated network received from the modem.
function networkReceived() {
  try {
    return execFileSync("modemsim-ctl", ["sent"], { encoding: "utf8" });
  } catch (error) {
    return String(error.stdout || "");
  }
}

async function eventually(what, check, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > deadline) assert.fail("gave up waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

async function logIn(p, user, password) {
  await p.goto(BASE + "/login.html");
  await p.getByLabel("User name").fill(user);
  await p.getByLabel("Password").fill(password);
  await p.getByRole("button", { name: "Log in" }).click();
  await p.waitForLoadState("load");
}

async function sessionId(p) {
  const cookies = await p.context().cookies(BASE);
  const user = cookies.find((c) => c.name === "quillon_user");
  return user ? user.value.split(".")[0] : "";
}

module.exports = { BASE, shooter, networkReceived, eventually, logIn, sessionId };
