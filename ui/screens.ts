// The subsystems' screens for the route table of ui/core (which imports no subsystem itself).
import { provideScreens } from "@/core/shell/screens";

provideScreens({
  ChatWrapper: () => import("@/chat/ChatWrapper"),
  UserSettings: () => import("@/account/UserSettings"),
});
