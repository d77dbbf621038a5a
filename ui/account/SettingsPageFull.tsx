// The user settings page: one form for every section, validated on every change and saved with
// the header's button to the account server (with a new picture through the storage uploader);
// a new box address takes effect through the health gate once saved.

import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { AlertCircleIcon, CheckIcon, Loader2Icon, UserIcon } from "lucide-react";
import { Button } from "@/components/button";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";
import { useAuthUserDeleteUser, useAuthUserUpdateUser } from "@/core/api/procedures/auth-user";
import { useUpload } from "@/core/api/useUpload";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { typedBoxAddress } from "@/core/health/probe";
import { useLanguage } from "@/core/i18n/useLanguage";
import { useContextSession } from "@/core/session/SessionProvider";
import { useToast } from "@/core/shell/toast";
import {
  AdvancedSection,
  AppearanceSection,
  IntegrationsSection,
  NotificationsSection,
  ProfileSection,
  SystemSection,
} from "./sections";
import {
  initialValues,
  PICTURE_PATH,
  PICTURE_UPLOAD_FAILED,
  pictureStorageName,
  settingsSchema,
  type SettingsForm,
  type SettingsUser,
} from "./settings-form";

export type SaveStatus = "idle" | "loading" | "success" | "error";

export const SECTIONS = [
  ["profile", "Profile"],
  ["appearance", "Appearance"],
  ["notifications", "Notifications"],
  ["system", "System"],
  ["integrations", "Integrations"],
  ["advanced", "Advanced"],
] as const;

export type Section = (typeof SECTIONS)[number][0];

export const SUCCESS_SHOWN_MS = 2000;
export const ERROR_SHOWN_MS = 3000;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function SubmitLabel({ status, idle }: { status: SaveStatus; idle: string }) {
  if (status === "loading")
    return (
      <>
        <Loader2Icon className="animate-spin" aria-hidden />
        Saving...
      </>
    );
  if (status === "success")
    return (
      <>
        <CheckIcon aria-hidden />
        Saved!
      </>
    );
  if (status === "error")
    return (
      <>
        <AlertCircleIcon aria-hidden />
        Error
      </>
    );
  return <>{idle}</>;
}

export function SettingsPageFull({ user }: { user: SettingsUser | undefined }) {
  const dictionary = useLanguage();
  const navigate = useNavigate();
  const { toast } = useToast();
  const { logOut } = useContextSession();
  const { boxAddress, setBoxAddress } = useBoxAddress();
  const upload = useUpload();
  const updateUser = useAuthUserUpdateUser();
  const deleteUser = useAuthUserDeleteUser();

  const form = useForm<SettingsForm>({
    resolver: zodResolver(settingsSchema),
    mode: "onChange",
    defaultValues: initialValues(user, boxAddress),
  });
  const { reset } = form;
  useEffect(() => reset(initialValues(user, boxAddress)), [user, boxAddress, reset]);

  const [section, setSection] = useState<Section>("profile");
  const [saving, setSaving] = useState(false);
  const [saveStatus, setSaveStatus] = useState<SaveStatus>("idle");
  const [uploading, setUploading] = useState(false);
  const [pictureError, setPictureError] = useState<string | null>(null);
  const [chosenFile, setChosenFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [pictureRemoved, setPictureRemoved] = useState(false);

  // The status returns to "idle" by itself; a newer save cancels the older one's timer.
  const statusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(statusTimer.current);
    };
  }, []);
  const settle = useCallback((status: "success" | "error", ms: number) => {
    if (!mounted.current) return;
    setSaving(false);
    setSaveStatus(status);
    clearTimeout(statusTimer.current);
    statusTimer.current = setTimeout(() => setSaveStatus("idle"), ms);
  }, []);

  // A local preview lives until another replaces it or the page goes.
  useEffect(() => () => void (preview && URL.revokeObjectURL(preview)), [preview]);

  const onSubmit = async (values: SettingsForm) => {
    if (!user) return;
    setSaving(true);
    setSaveStatus("loading");
    const address = values.boxAdress.trim() === "" ? "" : typedBoxAddress(values.boxAdress);
    const fields = { ...values, boxAdress: address, id: user.id };
    try {
      if (chosenFile) {
        setUploading(true);
        setPictureError(null);
        const stored = await upload(chosenFile, pictureStorageName(user.id, chosenFile.name), PICTURE_PATH);
        if (mounted.current) setUploading(false);
        if (!stored) {
          if (mounted.current) setPictureError(PICTURE_UPLOAD_FAILED);
          throw new Error(PICTURE_UPLOAD_FAILED);
        }
        await updateUser.mutateAsync({ ...fields, imageKey: stored.key });
        if (mounted.current) {
          setChosenFile(null);
          setPreview(null);
        }
      } else {
        await updateUser.mutateAsync({ ...fields, image: user.image ?? null });
      }
      if (address !== "") setBoxAddress(address);
      settle("success", SUCCESS_SHOWN_MS);
    } catch (error) {
      console.error("Failed to save the settings:", messageOf(error));
      toast({ title: messageOf(error), variant: "destructive" });
      settle("error", ERROR_SHOWN_MS);
    }
  };

  const deleteAccount = async (): Promise<boolean> => {
    if (!user) return false;
    try {
      await deleteUser.mutateAsync(user.id);
    } catch (error) {
      console.error("Failed to delete the account:", messageOf(error));
      toast({ title: "Could not delete your account", description: messageOf(error), variant: "destructive" });
      return false;
    }
    await logOut();
    void navigate("/");
    return true;
  };

  const signOut = async () => {
    await logOut();
    void navigate("/");
  };

  const shownPicture = pictureRemoved ? null : (preview ?? user?.image ?? null);

  return (
    <form
      data-slot="settings-page"
      aria-label="User settings"
      noValidate
      // A field in error may sit in another section: the profile (the name) is shown with it.
      onSubmit={(event) => void form.handleSubmit(onSubmit, () => setSection("profile"))(event)}
      className="flex min-h-0 flex-1 flex-col md:flex-row"
    >
      <header className="absolute inset-x-0 top-0 z-10 flex h-[60px] items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <UserIcon className="size-5 text-gray-600" aria-hidden />
        <h1 className="truncate text-sm font-medium text-gray-900">{dictionary.menu.user.title}</h1>
        <Button type="submit" className="ml-auto" disabled={saving} data-status={saveStatus}>
          <SubmitLabel status={saveStatus} idle={dictionary.user.setting.submit} />
        </Button>
      </header>

      <nav
        aria-label="Settings sections"
        className="flex shrink-0 gap-1 overflow-x-auto border-b border-gray-100 p-3 md:w-56 md:flex-col md:border-r md:border-b-0"
      >
        {SECTIONS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            aria-current={section === id ? "page" : undefined}
            onClick={() => setSection(id)}
            className={cn(
              "rounded-md px-3 py-2 text-left text-sm transition-colors",
              section === id ? "bg-gray-900 font-medium text-white" : "text-gray-700 hover:bg-gray-100",
            )}
          >
            {label}
          </button>
        ))}
      </nav>

      <div className="min-w-0 flex-1 overflow-y-auto px-6 py-8 md:px-10">
        {user && (
          <div className="mx-auto max-w-3xl">
            {section === "profile" && (
              <ProfileSection
                form={form}
                picture={{
                  picture: shownPicture,
                  uploading,
                  error: pictureError,
                  onChoose: (file, url) => {
                    setChosenFile(file);
                    setPreview(url);
                    setPictureRemoved(false);
                    setPictureError(null);
                  },
                  onError: setPictureError,
                  onRemove: () => {
                    setChosenFile(null);
                    setPreview(null);
                    setPictureRemoved(true);
                    setPictureError(null);
                  },
                }}
              />
            )}
            {section === "appearance" && <AppearanceSection form={form} />}
            {section === "notifications" && <NotificationsSection form={form} />}
            {section === "system" && <SystemSection form={form} />}
            {section === "integrations" && <IntegrationsSection />}
            {section === "advanced" && (
              <AdvancedSection form={form} account={{ logOut: () => void signOut(), deleteAccount }} />
            )}
          </div>
        )}
      </div>
    </form>
  );
}
