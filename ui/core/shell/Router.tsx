import type { ComponentType } from "react";
import { Navigate, Route, Routes } from "react-router";
import { RouteSkeleton } from "@/core/shell/RouteSkeleton";
import * as screens from "@/core/shell/screens";

/** A screen behind the placeholder of its path. */
function screen(Screen: ComponentType) {
  return (
    <RouteSkeleton>
      <Screen />
    </RouteSkeleton>
  );
}

const home = <Navigate to="/" replace />;

/** Screens under /dc. */
export function DcRoutes() {
  return (
    <Routes>
      <Route index element={screen(screens.DcIndex)} />
      <Route path="documentemplate/:templateId" element={screen(screens.PageDocTemplate)} />
      <Route path="documentemplate/:templateId/settings" element={screen(screens.PageDocTemplateSettings)} />
      <Route path="documentemplate/:templateId/create" element={screen(screens.CreateInvocation)} />
      <Route path="documentemplate/:templateId/create/:generationId" element={screen(screens.PageDocTemplateCreate)} />
      <Route path="plugins" element={screen(screens.PagePlugIn)} />
      <Route path="plugin/:pluginId" element={screen(screens.PagePlugIn)} />
      <Route path="vector/:vectorId" element={screen(screens.PageVector)} />
      <Route path="vector/:vectorId/settings" element={screen(screens.PageVectorSettings)} />
      <Route path="*" element={home} />
    </Routes>
  );
}

/** Screens under /inter. */
export function InterRoutes() {
  return (
    <Routes>
      <Route index element={screen(screens.Inter)} />
      <Route path="chat/:chatId" element={screen(screens.ChatWrapper)} />
      <Route path="chat/:chatId/settings" element={screen(screens.ChatSettingWrapper)} />
      <Route path="editor" element={screen(screens.CreateEditor)} />
      <Route path="editor/:editorId" element={screen(screens.EditorView)} />
      <Route path="editor/:editorId/settings" element={screen(screens.EditorSetting)} />
      <Route path="*" element={home} />
    </Routes>
  );
}

/** The route table of the signed-in application; any other path is replaced by "/". */
export function Router() {
  return (
    <Routes>
      <Route path="/" element={screen(screens.ChatWrapper)} />
      <Route path="/userpage" element={screen(screens.UserSettings)} />
      <Route path="/dc/*" element={<DcRoutes />} />
      <Route path="/inter/*" element={<InterRoutes />} />
      <Route path="*" element={home} />
    </Routes>
  );
}
