// The subsystems' screens for the route table of ui/core (which imports no subsystem itself).
import { provideScreens } from "@/core/shell/screens";

provideScreens({
  ChatWrapper: () => import("@/chat/ChatWrapper"),
  ChatSettingWrapper: () => import("@/chat/settings/ChatSettingWrapper"),
  Inter: () => import("@/chat/Inter"),
  CreateInvocation: () => import("@/context/CreateInvocation"),
  PageDocTemplateCreate: () => import("@/context/generation/PageDocTemplateCreate"),
  DcIndex: () => import("@/context/DcIndex"),
  PageDocTemplate: () => import("@/context/templates/PageDocTemplate"),
  PageDocTemplateSettings: () => import("@/context/templates/PageDocTemplateSettings"),
  PageVector: () => import("@/context/PageVector"),
  PagePlugIn: () => import("@/context/plugins/PagePlugIn"),
  PageVectorSettings: () => import("@/context/vector-settings/PageVectorSettings"),
  UserSettings: () => import("@/account/UserSettings"),
  CreateEditor: () => import("@/editor/CreateEditor"),
  EditorView: () => import("@/editor/EditorView"),
  EditorSetting: () => import("@/editor/EditorSetting"),
});
