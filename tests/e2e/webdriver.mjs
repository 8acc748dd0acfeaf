// A small W3C WebDriver client over fetch: enough to drive the desktop program through
// WebKitWebDriver (sessions, scripts, elements, screenshots).

export class WebDriverError extends Error {
  constructor(status, body) {
    const value = body && body.value ? body.value : {};
    super(`${value.error || 'webdriver error'} (${status}): ${value.message || JSON.stringify(body)}`);
    this.status = status;
    this.error = value.error;
  }
}

export class WebDriver {
  constructor(baseUrl) {
    this.baseUrl = baseUrl.replace(/\/$/, '');
    this.sessionId = null;
  }

  async request(method, path, body, timeoutMs = 30000) {
    const response = await fetch(this.baseUrl + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await response.text();
    let parsed;
    try {
      parsed = text ? JSON.parse(text) : {};
    } catch {
      parsed = { value: { message: text } };
    }
    if (!response.ok) throw new WebDriverError(response.status, parsed);
    return parsed.value;
  }

  async status() {
    return this.request('GET', '/status', undefined, 2000);
  }

  // A session that never comes up (a browser started without automation) hangs without an
  // error, so creating one is bounded by `timeoutMs`.
  async createSession(capabilities, timeoutMs = 30000) {
    const value = await this.request('POST', '/session', { capabilities: { alwaysMatch: capabilities } }, timeoutMs);
    this.sessionId = value.sessionId;
    return value;
  }

  async deleteSession(timeoutMs = 10000) {
    if (!this.sessionId) return;
    const id = this.sessionId;
    this.sessionId = null;
    await this.request('DELETE', `/session/${id}`, undefined, timeoutMs);
  }

  session(path) {
    if (!this.sessionId) throw new Error('no WebDriver session');
    return `/session/${this.sessionId}${path}`;
  }

  // Runs `script` (a function body) in the page with `args`; returns its value.
  execute(script, ...args) {
    return this.request('POST', this.session('/execute/sync'), { script, args });
  }

  // Runs `script` in the page; the script resolves by calling its last argument.
  executeAsync(script, ...args) {
    return this.request('POST', this.session('/execute/async'), { script, args });
  }

  // Awaits a promise-returning function body in the page; rejects with the page's error text.
  async evaluate(body, ...args) {
    const outcome = await this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       Promise.resolve().then(() => (async function () { ${body} }).apply(null, args)).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`,
      ...args,
    );
    if (!outcome.ok) {
      const error = new Error(outcome.error);
      error.pageError = outcome.error;
      throw error;
    }
    return outcome.value;
  }

  url() {
    return this.request('GET', this.session('/url'));
  }

  navigate(url) {
    return this.request('POST', this.session('/url'), { url });
  }

  title() {
    return this.request('GET', this.session('/title'));
  }

  async findElement(selector) {
    const value = await this.request('POST', this.session('/element'), { using: 'css selector', value: selector });
    return Object.values(value)[0];
  }

  click(elementId) {
    return this.request('POST', this.session(`/element/${elementId}/click`), {});
  }

  // Types `text` into an element as key strokes, so the page sees real input events.
  sendKeys(elementId, text) {
    return this.request('POST', this.session(`/element/${elementId}/value`), { text });
  }

  clear(elementId) {
    return this.request('POST', this.session(`/element/${elementId}/clear`), {});
  }

  elementText(elementId) {
    return this.request('GET', this.session(`/element/${elementId}/text`));
  }

  async screenshot() {
    return Buffer.from(await this.request('GET', this.session('/screenshot')), 'base64');
  }

  async waitFor(check, { timeoutMs = 10000, intervalMs = 100, message = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      try {
        last = await check();
        if (last) return last;
      } catch (error) {
        last = error;
      }
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
    throw new Error(`timed out waiting for ${message}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
  }
}
