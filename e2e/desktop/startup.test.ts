import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invokeFromPage, launchApp, startDriver, type App, type Driver } from "./harness";

const dist = resolve(import.meta.dirname, "../../ui/dist");
const sha256 = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

describe("the desktop host", () => {
  let driver: Driver;
  let app: App;

  beforeAll(async () => {
    driver = await startDriver();
    app = await launchApp(driver);
  });

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  it("starts the interface from the asset store in the window titled Orvanta", async () => {
    expect(await app.getUrl()).toBe("orvanta-app://localhost/");
    expect(await app.execute(() => document.title)).toBe("Vireo Pro");
    expect(await app.execute(() => document.documentElement.lang)).toBe("it");
  });

  it("dims a dialog's backdrop more strongly, since the view, drawn without compositing, shows no blur", async () => {
    const color = await app.execute(() => {
      const overlay = document.createElement("div");
      overlay.dataset.slot = "dialog-overlay";
      overlay.className = "fixed inset-0 z-50 bg-black/50 backdrop-blur-sm";
      document.body.append(overlay);
      const shown = getComputedStyle(overlay).backgroundColor;
      overlay.remove();
      return shown;
    });
    expect(color).toBe("rgba(0, 0, 0, 0.7)");
  });

  it("answers commands from the page and rejects names it does not know", async () => {
    const greeting = await invokeFromPage(app, "greet", { name: "Ada" });
    expect(greeting.ok && String(greeting.value)).toMatch(/^Hello, Ada!/);
    expect(await invokeFromPage(app, "app_version")).toEqual({ ok: true, value: "2.1.0" });
    expect(await invokeFromPage(app, "get_initial_deep_link")).toEqual({ ok: true, value: null });
    expect(await invokeFromPage(app, "no_such_command")).toEqual({
      ok: false,
      error: "Command no_such_command not found",
    });
    expect(await invokeFromPage(app, "open_url", { url: "file:///etc/passwd" })).toMatchObject({ ok: false });
  });

  it("starts the interface on the route it reloads at", async () => {
    // Nothing answers as the box here, so the gate holds and no signed-out redirect moves the route.
    await app.execute(() => {
      history.pushState({}, "", "/userpage");
      location.reload();
    });
    await app.waitUntil(
      async () =>
        (await app.execute(
          () => location.pathname === "/userpage" && (document.querySelector("#root")?.childElementCount ?? 0) > 0,
        )) === true,
      { timeout: 30_000, timeoutMsg: "the interface did not start again at /userpage" },
    );
    expect(await app.execute(() => document.title)).toBe("Vireo Pro");
  });

  it("serves script chunks, fonts and, for a missing path, the entry document from the asset store", async () => {
    const assets = readdirSync(join(dist, "assets"));
    const chunk = assets.find((name) => name.endsWith(".js") && !name.startsWith("index-"))!;
    const font = assets.find((name) => name.endsWith(".woff2"))!;
    const cases = [
      { path: `/assets/${chunk}`, file: join(dist, "assets", chunk) },
      { path: `/assets/${font}`, file: join(dist, "assets", font) },
      { path: "/assets/no-such-file.js", file: join(dist, "index.html") },
    ];
    for (const { path, file } of cases) {
      const served = JSON.parse(
        String(
          await app.executeAsync((url: string, done: (r: string) => void) => {
            fetch(url).then(
              async (reply) => {
                const bytes = new Uint8Array(await reply.arrayBuffer());
                const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
                const hex = [...digest].map((b) => b.toString(16).padStart(2, "0")).join("");
                done(JSON.stringify({ status: reply.status, sha256: hex }));
              },
              (error: unknown) => done(JSON.stringify({ error: String(error) })),
            );
          }, path),
        ),
      );
      expect(served, path).toEqual({ status: 200, sha256: sha256(readFileSync(file)) });
    }
  });

  it("serves the page under its content security policy, which the web view enforces", async () => {
    const policy = String(
      await app.executeAsync((done: (r: string) => void) => {
        void fetch("/").then((reply) => done(reply.headers.get("content-security-policy") ?? ""));
      }),
    );
    for (const directive of ["default-src 'self'", "script-src 'self'", "frame-src 'none'", "object-src 'none'"])
      expect(policy).toContain(directive);
    // An inline script does not run.
    expect(
      await app.execute(() => {
        const script = document.createElement("script");
        script.textContent = "window.__inlineRan = true;";
        document.body.append(script);
        return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
      }),
    ).toBe(false);
  });

  it("answers no command to a srcdoc or a data: frame", async () => {
    await app.execute(() => {
      const srcdoc = document.createElement("iframe");
      srcdoc.id = "srcdoc-frame";
      srcdoc.setAttribute("sandbox", "allow-scripts");
      srcdoc.srcdoc = "<p>frame</p>";
      const data = document.createElement("iframe");
      data.id = "data-frame";
      data.src = "data:text/html,<p>frame</p>";
      document.body.append(srcdoc, data);
    });
    for (const frame of ["#srcdoc-frame", "#data-frame"]) {
      await app.switchToFrame(await app.$(frame));
      try {
        const outcome = JSON.parse(
          String(
            await app.executeAsync((done: (r: string) => void) => {
              const w = window as unknown as {
                webkit?: { messageHandlers?: { orvanta?: { postMessage(m: unknown): Promise<unknown> } } };
                __orvanta_ipc?: unknown;
              };
              const handler = w.webkit?.messageHandlers?.orvanta;
              if (w.__orvanta_ipc) return done(JSON.stringify({ ok: true, value: "a bridge in the frame" }));
              if (!handler) return done(JSON.stringify({ ok: false, error: "no handler" }));
              handler.postMessage({ cmd: "get_initial_deep_link", args: {} }).then(
                (value) => done(JSON.stringify({ ok: true, value })),
                (error: unknown) =>
                  done(JSON.stringify({ ok: false, error: error instanceof Error ? error.message : String(error) })),
              );
            }),
          ),
        );
        expect(outcome.ok, `${frame}: ${JSON.stringify(outcome)}`).toBe(false);
      } finally {
        await app.switchToParentFrame();
      }
    }
    // The app itself still answers.
    expect(await invokeFromPage(app, "app_version")).toEqual({ ok: true, value: "2.1.0" });
  });

  it("does not let about:blank or a remote address replace the app", async () => {
    const start = await app.getUrl();
    for (const target of ["about:blank", "https://example.com/", "data:text/html,<p>not the app</p>"]) {
      await app.execute((url: string) => location.assign(url), target);
      // Before the lock held, about:blank replaced the app well within this deadline.
      const replaced = await app
        .waitUntil(async () => (await app.execute(() => location.href)) !== start, { timeout: 3_000 })
        .catch(() => false);
      expect(replaced, target).toBe(false);
      expect(await invokeFromPage(app, "app_version"), target).toEqual({ ok: true, value: "2.1.0" });
    }
  });
});
