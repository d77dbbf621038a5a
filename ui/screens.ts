// The subsystems' screens for the route table of ui/core (which imports no subsystem itself).
import { provideScreens } from "@/core/shell/screens";

provideScreens({
  ChatWrapper: () => import("@/chat/ChatWrapper"),
  CreateEditor: () => import("@/editor/CreateEditor"),
  EditorView: () => import("@/editor/EditorView"),
  EditorSetting: () => import("@/editor/EditorSetting"),
});
