// Vesperan's browser extension. It tells the Vesperan app, through the native-messaging host
// "com.vesper.app.bridge", which tab is active in the focused window whenever that changes, and sets a tab's
// URL when the app asks (to send a blocked page away). The same file runs in Chromium-family browsers and Firefox.
"use strict";

const HOST_NAME = "com.vesper.app.bridge";
const api = globalThis.browser ?? globalThis.chrome;
const engine = typeof globalThis.browser?.runtime?.getBrowserInfo === "function" ? "firefox" : "chromium";

const FIRST_RETRY_DELAY_MS = 1000;
const LONGEST_RETRY_DELAY_MS = 60000;

let port = null;
let retryDelay = FIRST_RETRY_DELAY_MS;
let retryTimer = null;
let lastReport = null;

function connect() {
  if (port || retryTimer) return;
  let candidate;
  try {
    candidate = api.runtime.connectNative(HOST_NAME);
  } catch (error) {
    scheduleReconnect();
    return;
  }
  port = candidate;
  port.onMessage.addListener(onHostMessage);
  port.onDisconnect.addListener(() => {
    // Reading lastError marks it handled, so the browser does not log it as unchecked.
    void api.runtime.lastError;
    port = null;
    lastReport = null;
    scheduleReconnect();
  });
  // The first page can load before this worker listens, so say what is in front now.
  reportFocusedTab(true);
}

function scheduleReconnect() {
  if (retryTimer) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, retryDelay);
  retryDelay = Math.min(retryDelay * 2, LONGEST_RETRY_DELAY_MS);
}

function post(message) {
  if (!port) return false;
  try {
    port.postMessage(message);
    return true;
  } catch (error) {
    return false;
  }
}

async function focusedTabReport() {
  let windowFocused = false;
  let tab;
  try {
    const focusedWindow = await api.windows.getLastFocused({ windowTypes: ["normal"] });
    windowFocused = Boolean(focusedWindow?.focused);
    const tabs = await api.tabs.query({ active: true, windowId: focusedWindow.id });
    tab = tabs[0];
  } catch (error) {
    // No normal window is open: nothing is in front.
  }
  const report = { type: "focusedURL", browser: engine, windowFocused };
  if (tab && Number.isInteger(tab.id) && tab.id >= 0) {
    report.tabId = tab.id;
    if (typeof tab.url === "string" && tab.url !== "") report.url = tab.url;
  }
  return report;
}

let reporting = Promise.resolve();

// Reports one after another, so a slow query can never overtake a newer one with an older page.
function reportFocusedTab(force) {
  reporting = reporting.then(async () => {
    if (!port) return;
    const report = await focusedTabReport();
    const text = JSON.stringify(report);
    if (!force && text === lastReport) return;
    if (post(report)) lastReport = text;
  });
  return reporting;
}

// Only http and https pages may be set, so the app can never send a tab to a script or a browser page.
function webURL(text) {
  if (typeof text !== "string") return null;
  let url;
  try {
    url = new URL(text);
  } catch (error) {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
}

async function setTabURL(message) {
  const reply = (ok, error) => {
    const answer = { type: "setURLResult", requestId: message.requestId, ok };
    if (error) answer.error = error;
    post(answer);
  };
  if (!Number.isInteger(message.requestId)) return;
  if (!Number.isInteger(message.tabId)) {
    reply(false, "The request names no tab.");
    return;
  }
  const url = webURL(message.url);
  if (!url) {
    reply(false, "The destination is not an http or https address.");
    return;
  }
  try {
    await api.tabs.update(message.tabId, { url });
    reply(true);
  } catch (error) {
    reply(false, String(error?.message ?? error));
  }
}

function onHostMessage(message) {
  // The host answers, so it runs: the next loss starts the back-off afresh.
  retryDelay = FIRST_RETRY_DELAY_MS;
  if (!message || typeof message !== "object") return;
  if (message.type === "setURL") setTabURL(message);
  else if (message.type === "getFocusedURL") reportFocusedTab(true);
}

const onChange = () => reportFocusedTab(false);
api.tabs.onActivated.addListener(onChange);
api.tabs.onUpdated.addListener(onChange);
api.tabs.onReplaced.addListener(onChange);
api.tabs.onRemoved.addListener(onChange);
api.windows.onFocusChanged.addListener(onChange);
api.windows.onRemoved.addListener(onChange);

connect();
