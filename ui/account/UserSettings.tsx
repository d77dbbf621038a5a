// The route /userpage: the signed-in user's record and the settings page for it.

import { WrapperContent } from "@/components/WrapperContent";
import { useAuthUserGetUser } from "@/core/api/procedures/auth-user";
import { SettingsPageFull } from "./SettingsPageFull";

export function UserSettings() {
  const user = useAuthUserGetUser();
  return (
    <div data-slot="user-settings" className="relative flex h-svh w-full flex-col">
      <WrapperContent className="min-h-0">
        <SettingsPageFull user={user.data} />
      </WrapperContent>
    </div>
  );
}

export default UserSettings;
