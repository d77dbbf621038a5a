import type { ComponentType, ReactNode } from "react";
import { Navigate, Route, Routes, useLocation } from "react-router";
import { ViewBoundary } from "@/core/errors";
import { RouteSkeleton } from "@/core/shell/RouteSkeleton";
import * as screens from "@/core/shell/screens";

/** Text in place of a screen that failed to show; the shell around it stays. */
export const SCREEN_FAILED_TEXT = "Questa schermata non si è potuta mostrare.";

/** Holds a screen's rendering failure inside the screen; a new address tries again. */
function ScreenBoundary({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <ViewBoundary name={`screen ${pathname}`} message={SCREEN_FAILED_TEXT} resetKey={pathname} className="p-6">
      {children}
    </ViewBoundary>
  );
}

/** A screen behind the placeholder of its path, inside its own error boundary. */
function screen(Screen: ComponentType) {
  return (
    <ScreenBoundary>
      <RouteSkeleton>
        <Screen />
      </RouteSkeleton>
    </ScreenBoundary>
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
