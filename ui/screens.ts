// The subsystems' screens for the route table of ui/core (which imports no subsystem itself).
import { provideScreens } from "@/core/shell/screens";

provideScreens({
  ChatWrapper: () => import("@/chat/ChatWrapper"),
  Inter: () => import("@/chat/Inter"),
  CreateInvocation: () => import("@/context/CreateInvocation"),
  DcIndex: () => import("@/context/DcIndex"),
  PageVector: () => import("@/context/PageVector"),
  PageVectorSettings: () => import("@/context/vector-settings/PageVectorSettings"),
  UserSettings: () => import("@/account/UserSettings"),
  CreateEditor: () => import("@/editor/CreateEditor"),
  EditorView: () => import("@/editor/EditorView"),
  EditorSetting: () => import("@/editor/EditorSetting"),
});
