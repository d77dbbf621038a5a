// @vitest-environment node
import { describe, expect, it } from "vitest";
import { isAccountServerPath } from "../call-client";
import { procedureCatalog } from "./index";

// Every procedure the client calls, spelled as the servers spell them (misspellings included).
const expected: Record<string, "Q" | "M"> = {
  "auth.user.getUser": "Q",
  "auth.user.getBoxAdress": "Q",
  "auth.user.updateboxAdress": "M",
  "auth.user.getLanguage": "Q",
  "auth.user.updateLanguage": "M",
  "auth.user.updateUser": "M",
  "auth.user.deleteUser": "M",
  "auth.user.getUsers": "Q",
  "auth.user.searchUsers": "M",
  "chat.bson": "Q",
  "chat.bsonmutation": "M",
  "chat.getLast": "Q",
  "chat.getChat": "Q",
  "chat.getMessage": "Q",
  "chat.createCustomChat": "M",
  "chat.setChat": "M",
  "chat.deleteChat": "M",
  "chat.updateToolSettings": "M",
  "chat.getOg": "Q",
  "artifactState.get": "Q",
  "artifactState.markViewed": "M",
  "editor.getLast": "Q",
  "editor.get": "Q",
  "editor.createBlank": "M",
  "editor.update": "M",
  "editor.setEditor": "M",
  "editor.delete": "M",
  "model.getViewer": "Q",
  "model.getEditor": "Q",
  "vector.getAll": "Q",
  "vector.getAllWithTemporary": "Q",
  "vector.get": "Q",
  "vector.add": "M",
  "vector.update": "M",
  "vector.delete": "M",
  "vector.checkfolder": "M",
  "vector.syncFolder": "M",
  "vector.getFolderAndFile": "Q",
  "vector.getStats": "Q",
  "vector.getGraphRAGStatus": "Q",
  "vector.getGraphRAGSummary": "Q",
  "vector.startGraphRAGAnalysis": "M",
  "docTemplate.getAll": "Q",
  "docTemplate.get": "Q",
  "docTemplate.add": "M",
  "docTemplate.update": "M",
  "docTemplate.delete": "M",
  "docTemplate.save": "M",
  "docTemplate.extractFromDocument": "M",
  "docTemplateInvocation.getInvocations": "Q",
  "docTemplateInvocation.getInvocation": "Q",
  "docTemplateInvocation.upsetInvocation": "M",
  "docTemplateInvocation.createFile": "M",
  "docTemplateInvocation.deleteFile": "M",
  "interaction.getAll": "Q",
  "interaction.setLove": "M",
  "plugIn.getMCPPlugins": "Q",
  "plugIn.getEnabledMCPPlugins": "Q",
  "plugIn.getRegistryPlugins": "Q",
  "plugIn.getOurRegistryPlugins": "Q",
  "plugIn.getUserConfig": "Q",
  "plugIn.updateUserConfig": "M",
  "plugIn.installFromRegistry": "M",
  "plugIn.updateFromRegistry": "M",
  "plugIn.toggle": "M",
  "plugIn.delete": "M",
  "plugIn.startContainer": "M",
  "plugIn.stopContainer": "M",
  "user.getToolSettings": "Q",
  "user.updateToolSettings": "M",
  "user.getListOfUsersPermisson": "Q",
  "user.createUserPermission": "M",
  "user.updateUserPermisson": "M",
  "user.deletePermisson": "M",
  "storage.generateV4UploadSignedUrl": "M",
};

const procedures = Object.entries(procedureCatalog).flatMap(([group, members]) =>
  Object.entries(members).map(([name, procedure]) => ({ group, name, procedure })),
);

describe("procedure catalog", () => {
  it("holds exactly the 75 procedures of the 12 groups, each of its kind", () => {
    const actual = Object.fromEntries(procedures.map(({ procedure }) => [procedure.path, procedure.kind === "query" ? "Q" : "M"]));

    expect(Object.keys(procedureCatalog)).toHaveLength(12);
    expect(actual).toEqual(expected);
  });

  it("files every procedure under its group and its own name", () => {
    for (const { group, name, procedure } of procedures) expect(procedure.path).toBe(`${group}.${name}`);
  });

  it("sends exactly the auth.user procedures to the account server", () => {
    const toAccount = procedures.map(({ procedure }) => procedure.path).filter(isAccountServerPath);

    expect(toAccount.sort()).toEqual(Object.keys(expected).filter((p) => p.startsWith("auth.user.")).sort());
  });
});
