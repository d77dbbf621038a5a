import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { InstalledPlugin } from "@/core/api/procedures/records";
import {
  breaksPattern,
  catalogueEntry,
  customRowsProblem,
  findRegistryRecord,
  firstMissing,
  formatSize,
  isWebAddress,
  manifestSchema,
  maskSettings,
  nextProgress,
  progressLabel,
  settingsToSend,
  shownSchema,
  splitSettings,
  updateRegistryId,
  type Catalogue,
} from "./logic";

const catalogue = (
  JSON.parse(readFileSync(join(import.meta.dirname, "../../assets/mcp-configs.json"), "utf8")) as {
    servers: Catalogue;
  }
).servers;

const field = (description: string) => ({ type: "string", description, required: true });

describe("the schema a plugin's settings follow", () => {
  const registry = { id: "github", configSchema: { FROM_REGISTRY: field("registry") } };
  it.each<[string, InstalledPlugin, string[]]>([
    [
      "the manifest's first",
      {
        id: "p",
        metadata: {
          manifest: { configSchema: { M: field("m") } },
          configSchema: { D: field("d") },
          registryId: "github",
        },
        mcpConfig: { configSchema: { S: field("s") } },
      },
      ["M"],
    ],
    [
      "then the metadata's",
      { id: "p", metadata: { manifest: { configSchema: {} }, configSchema: { D: field("d") }, registryId: "github" } },
      ["D"],
    ],
    ["then the registry record's", { id: "p", metadata: { registryId: "github" } }, ["FROM_REGISTRY"]],
    ["then the server's", { id: "p", mcpConfig: { configSchema: { S: field("s") } } }, ["S"]],
    [
      "entries without a type do not count",
      {
        id: "p",
        metadata: { configSchema: { X: { description: "no type" } } },
        mcpConfig: { configSchema: { S: field("s") } },
      },
      ["S"],
    ],
    ["TARN's two fields when all are empty", { id: "p", name: "TARN Ticketing" }, ["TARN_API_URL", "TARN_API_KEY"]],
    ["nothing for another plugin", { id: "p", name: "Other" }, []],
  ])("%s", (_, plugin, names) => {
    const record = findRegistryRecord(plugin, [], [registry]);
    expect(Object.keys(manifestSchema(plugin, record))).toEqual(names);
  });

  it("looks the own registry up first and the public one only without a match there", () => {
    const plugin: InstalledPlugin = { id: "p", mcpConfig: { serverName: "github" } };
    const own = { id: "github", name: "own" };
    const pub = { id: "github", name: "public" };
    expect(findRegistryRecord(plugin, [own], [pub])?.name).toBe("own");
    expect(findRegistryRecord(plugin, [], [pub])?.name).toBe("public");
  });

  it.each<[string, InstalledPlugin, string | undefined]>([
    ["the server name", { id: "p", mcpConfig: { serverName: "slack" }, name: "GitHub tools" }, "Slack"],
    ["the server name without mcp/", { id: "p", mcpConfig: { serverName: "mcp/github" } }, "GitHub"],
    ["a key within the plugin's name", { id: "p", name: "Company Jira Cloud" }, "Jira"],
    ["the plugin's name within a key", { id: "p", name: "Drive" }, "Google Drive"],
    ["no match", { id: "p", name: "Weather Station" }, undefined],
  ])("matches the catalogue by %s", (_, plugin, name) => {
    expect(catalogueEntry(plugin, catalogue)?.name).toBe(name);
  });

  it("shows the catalogue's fields when the manifest has none", () => {
    const plugin: InstalledPlugin = { id: "p", mcpConfig: { serverName: "mcp/jira" } };
    expect(Object.keys(shownSchema(plugin, {}, catalogue))).toEqual(["JIRA_URL", "JIRA_EMAIL", "JIRA_API_TOKEN"]);
  });

  it("holds the 22 known servers", () => {
    expect(Object.keys(catalogue)).toHaveLength(22);
    expect(catalogue.filesystem?.config).toMatchObject({ ALLOWED_PATHS: { type: "array", default: ["/tmp"] } });
  });
});

describe("required fields", () => {
  const schema = { A: { type: "string", required: true }, B: { type: "boolean", required: true } };
  it.each([
    ["empty text", { A: "", B: true }, "A"],
    ["blank text", { A: "  ", B: true }, "A"],
    ["absent", { B: true }, "A"],
    ["an empty list", { A: [], B: true }, "A"],
    ["false is a value", { A: "x", B: false }, undefined],
    ["0 is a value", { A: 0, B: true }, undefined],
  ])("%s", (_, values, missing) => {
    expect(firstMissing(schema, values)).toBe(missing);
  });
});

describe("settings sent on save", () => {
  it("renumbers custom rows from 0, keeps false, drops empty text", () => {
    const { values, rows } = splitSettings({
      FLAG: false,
      NAME: "",
      PORT: 0,
      CUSTOM_ENV_3: { key: " A ", value: "1" },
      CUSTOM_ENV_7: { key: "B", value: "2" },
      CUSTOM_ENV_9: "not a row",
    });
    expect(settingsToSend(values, rows)).toEqual({
      FLAG: false,
      PORT: 0,
      CUSTOM_ENV_9: "not a row",
      CUSTOM_ENV_0: { key: "A", value: "1" },
      CUSTOM_ENV_1: { key: "B", value: "2" },
    });
  });

  it.each([
    [[{ id: "1", key: " ", value: "" }], "Tutte le variabili personalizzate devono avere un nome"],
    [[{ id: "1", key: "1ABC", value: "" }], 'Nome variabile non valido: "1ABC"'],
    [[{ id: "1", key: "MY-VAR", value: "" }], 'Nome variabile non valido: "MY-VAR"'],
    [[{ id: "1", key: "GITHUB_TOKEN", value: "" }], 'La variabile "GITHUB_TOKEN" è già un campo della configurazione'],
    [
      [
        { id: "1", key: "A", value: "" },
        { id: "2", key: "A ", value: "" },
      ],
      'La variabile "A" è presente più volte',
    ],
  ])("refuses custom rows %j", (rows, problem) => {
    expect(customRowsProblem(rows, ["GITHUB_TOKEN"])).toContain(problem);
  });
});

describe("masking", () => {
  it.each([
    ["a secret name", { GITHUB_TOKEN: "ghp_x" }, { GITHUB_TOKEN: "••••" }],
    ["a password field", { IMAP_PASS: "p" }, { IMAP_PASS: "••••" }],
    [
      "a custom secret",
      { CUSTOM_ENV_0: { key: "my_secret_token", value: "s" } },
      { CUSTOM_ENV_0: { key: "my_secret_token", value: "••••" } },
    ],
    ["a plain value", { HOST: "imap.example", API_KEY: "" }, { HOST: "imap.example", API_KEY: "" }],
  ])("%s", (_, settings, shown) => {
    expect(maskSettings(settings, { IMAP_PASS: { type: "password" } })).toEqual(shown);
  });
});

describe("what the cards show", () => {
  it.each([
    [524_288, "512 KB"],
    [3_145_728, "3.0 MB"],
    [1_048_576, "1.0 MB"],
    [1_048_575, "1024 KB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [0, "Preparazione..."],
    [29.9, "Preparazione..."],
    [30, "Download in corso..."],
    [70, "Finalizzazione..."],
    [100, "Completato!"],
  ])("progress %d reads %s", (progress, label) => {
    expect(progressLabel(progress)).toBe(label);
  });

  it("holds the simulated download short of completion until the box answers", () => {
    let progress = 0;
    for (let i = 0; i < 50; i++) progress = nextProgress(progress, 0.99);
    expect(progress).toBe(90);
    expect(progressLabel(progress)).not.toBe("Completato!");
  });

  it.each([
    [{ name: "X", metadata: { registryId: "github" } }, "github"],
    [{ name: "TARN Ticketing", metadata: {} }, "tarn-ticketing"],
    [{ name: "Other", metadata: {} }, undefined],
  ])("updates %j from registry id %s", (plugin, id) => {
    expect(updateRegistryId(plugin)).toBe(id);
  });

  it.each([
    ["https://docs.example/x", true],
    ["http://docs.example", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["not a url", false],
  ])("opens %s: %s", (url, opens) => {
    expect(isWebAddress(url)).toBe(opens);
  });

  it.each([
    ["ghp_abc123", "^(ghp_|ghs_|github_pat_)[A-Za-z0-9_]+$", false],
    ["token", "^(ghp_|ghs_|github_pat_)[A-Za-z0-9_]+$", true],
    ["", "^x$", false],
    ["anything", "([", false],
  ])("pattern check of %s", (value, pattern, breaks) => {
    expect(breaksPattern(value, pattern)).toBe(breaks);
  });
});
