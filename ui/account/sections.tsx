// The settings page's sections. Each reads and writes the one settings form it is given.

import { useState, type ReactNode } from "react";
import { Controller, type UseFormReturn } from "react-hook-form";
import { Loader2Icon, MonitorIcon, MoonIcon, SunIcon } from "lucide-react";
import { Button } from "@/components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { Input } from "@/components/input";
import { Switch } from "@/components/switch";
import { cn } from "@/components/utils";
import { useLanguage } from "@/core/i18n/useLanguage";
import { BluetoothSetup } from "./BluetoothSetup";
import { LocaleSwitcher } from "./LocaleSwitcher";
import { PictureField, type PictureFieldProps } from "./PictureField";
import { FONT_SIZES, THEMES, type SettingsForm } from "./settings-form";
import { UpdateSettings } from "./UpdateSettings";

type Form = UseFormReturn<SettingsForm>;
type SwitchField = "shared" | "experimental" | "emailNotifications" | "pushNotifications" | "soundEnabled";

function SectionHeading({ title, line }: { title: string; line: string }) {
  return (
    <div className="mb-6">
      <h2 className="text-xl font-semibold">{title}</h2>
      <p className="text-sm text-muted-foreground">{line}</p>
    </div>
  );
}

function SettingsCard({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  return (
    <Card className="gap-4">
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        {description && <CardDescription>{description}</CardDescription>}
      </CardHeader>
      <CardContent className="flex flex-col gap-4">{children}</CardContent>
    </Card>
  );
}

function SwitchRow({ form, field, label, line }: { form: Form; field: SwitchField; label: string; line: string }) {
  const id = `settings-${field}`;
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <label htmlFor={id} className="text-sm font-medium">
          {label}
        </label>
        <p className="text-sm text-muted-foreground">{line}</p>
      </div>
      <Controller
        control={form.control}
        name={field}
        render={({ field: { value, onChange, onBlur } }) => (
          <Switch id={id} checked={value} onCheckedChange={onChange} onBlur={onBlur} />
        )}
      />
    </div>
  );
}

export function ProfileSection({ form, picture }: { form: Form; picture: PictureFieldProps }) {
  const nameError = form.formState.errors.name?.message;
  return (
    <section aria-label="Profile" className="flex flex-col gap-6">
      <SectionHeading title="Profile Settings" line="Manage your personal information" />
      <SettingsCard title="Profile Picture">
        <PictureField {...picture} />
      </SettingsCard>
      <SettingsCard title="Personal Information">
        <div className="flex flex-col gap-2">
          <label htmlFor="settings-name" className="text-sm font-medium">
            Name
          </label>
          <Input
            id="settings-name"
            placeholder="Enter your name"
            aria-invalid={nameError ? true : undefined}
            aria-describedby={nameError ? "settings-name-error" : undefined}
            {...form.register("name")}
          />
          {nameError && (
            <p id="settings-name-error" role="alert" className="text-sm text-red-600">
              {nameError}
            </p>
          )}
        </div>
      </SettingsCard>
      <SettingsCard title="Sharing Preferences">
        <SwitchRow form={form} field="shared" label="Share Content" line="Allow others to view your shared content" />
        <SwitchRow
          form={form}
          field="experimental"
          label="Experimental Features"
          line="Enable beta features and experimental options"
        />
      </SettingsCard>
    </section>
  );
}

const themeIcons = { light: SunIcon, dark: MoonIcon, system: MonitorIcon } as const;

export function AppearanceSection({ form }: { form: Form }) {
  return (
    <section aria-label="Appearance" className="flex flex-col gap-6">
      <SectionHeading title="Appearance" line="Customize how Orvanta looks" />
      <SettingsCard title="Theme">
        <Controller
          control={form.control}
          name="theme"
          render={({ field: { value, onChange } }) => (
            <div role="group" aria-label="Theme" className="grid grid-cols-3 gap-3">
              {THEMES.map((theme) => {
                const Icon = themeIcons[theme];
                return (
                  <button
                    key={theme}
                    type="button"
                    aria-pressed={value === theme}
                    onClick={() => onChange(theme)}
                    className={cn(
                      "flex flex-col items-center gap-2 rounded-lg border-2 p-4 text-sm transition-colors",
                      value === theme ? "border-blue-500 bg-blue-50" : "border-gray-200 hover:border-gray-300",
                    )}
                  >
                    <Icon className="size-5" aria-hidden />
                    {theme}
                  </button>
                );
              })}
            </div>
          )}
        />
      </SettingsCard>
      <SettingsCard title="Font Size">
        <Controller
          control={form.control}
          name="fontSize"
          render={({ field: { value, onChange } }) => (
            <div role="group" aria-label="Font Size" className="flex gap-2">
              {FONT_SIZES.map((size) => (
                <Button
                  key={size}
                  type="button"
                  variant={value === size ? "default" : "outline"}
                  aria-pressed={value === size}
                  onClick={() => onChange(size)}
                >
                  {size}
                </Button>
              ))}
            </div>
          )}
        />
      </SettingsCard>
      <SettingsCard title="Language">
        <LocaleSwitcher />
      </SettingsCard>
    </section>
  );
}

export function NotificationsSection({ form }: { form: Form }) {
  return (
    <section aria-label="Notifications" className="flex flex-col gap-6">
      <SectionHeading title="Notifications" line="Choose what notifications you receive" />
      <SettingsCard title="Notifications">
        <SwitchRow
          form={form}
          field="emailNotifications"
          label="Email Notifications"
          line="Receive updates via email"
        />
        <SwitchRow
          form={form}
          field="pushNotifications"
          label="Push Notifications"
          line="Get notifications on your device"
        />
        <SwitchRow form={form} field="soundEnabled" label="Sound Alerts" line="Play sounds for notifications" />
      </SettingsCard>
    </section>
  );
}

/** Unregisters the page's service worker, if any, and reloads; failures only reach the console. */
export async function reloadServiceWorker(): Promise<void> {
  try {
    const registration = await navigator.serviceWorker?.getRegistration();
    if (!registration) return;
    await registration.unregister();
    window.location.reload();
  } catch (error) {
    console.error("Failed to reload the service worker:", error);
  }
}

export function SystemSection({ form }: { form: Form }) {
  return (
    <section aria-label="System" className="flex flex-col gap-6">
      <SectionHeading title="System Settings" line="Configure system-level preferences" />
      <SettingsCard title="Orvanta Address" description="Configure your local Orvanta system">
        <Input aria-label="Orvanta Address" placeholder="http://192.168.1.30" {...form.register("boxAdress")} />
      </SettingsCard>
      <BluetoothSetup />
      <SettingsCard title="Service Worker" description="Manage local threads and cache">
        <Button type="button" variant="outline" className="self-start" onClick={() => void reloadServiceWorker()}>
          Reload Service Worker
        </Button>
      </SettingsCard>
      <UpdateSettings />
    </section>
  );
}

export function IntegrationsSection() {
  return (
    <section aria-label="Integrations" className="flex flex-col gap-6">
      <SectionHeading title="Integrations" line="Connect Orvanta with other services" />
      <Card className="items-center gap-1 py-10 text-center">
        <p className="font-medium">No integrations yet</p>
        <p className="text-sm text-muted-foreground">Integrations will be available soon</p>
      </Card>
    </section>
  );
}

const SHORTCUTS = [
  ["New Chat", "⌘ N"],
  ["Search", "⌘ K"],
  ["Settings", "⌘ ,"],
] as const;

function LegalLink({ href, children }: { href: string; children: string }) {
  if (href === "") return <span>{children}</span>;
  return (
    <a href={href} target="_blank" rel="noreferrer" className="text-blue-600 underline-offset-4 hover:underline">
      {children}
    </a>
  );
}

export interface AccountActions {
  logOut: () => void;
  deleteAccount: () => Promise<boolean>;
}

function AccountCard({ logOut, deleteAccount }: AccountActions) {
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const remove = async () => {
    setDeleting(true);
    const deleted = await deleteAccount();
    setDeleting(false);
    if (!deleted) setConfirming(false);
  };
  return (
    <SettingsCard title="Account">
      <Button type="button" variant="outline" className="self-start" onClick={logOut}>
        Log Out
      </Button>
      <p className="text-sm text-muted-foreground">
        Deleting your account will permanently remove all your data. This action cannot be undone.
      </p>
      <Button type="button" variant="destructive" className="self-start" onClick={() => setConfirming(true)}>
        Delete Account
      </Button>
      <Dialog open={confirming} onOpenChange={(open) => !deleting && setConfirming(open)}>
        <DialogContent data-slot="delete-account-dialog">
          <DialogHeader>
            <DialogTitle>Delete your account?</DialogTitle>
            <DialogDescription>
              Deleting your account will permanently remove all your data. This action cannot be undone.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button type="button" variant="outline" disabled={deleting} onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button
              type="button"
              variant="destructive"
              disabled={deleting}
              aria-label="Delete Account"
              onClick={() => void remove()}
            >
              {deleting ? <Loader2Icon className="animate-spin" aria-hidden /> : "Delete Account"}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </SettingsCard>
  );
}

export function AdvancedSection({ form, account }: { form: Form; account: AccountActions }) {
  const dictionary = useLanguage();
  const shortcuts = form.watch("enableShortcuts");
  return (
    <section aria-label="Advanced" className="flex flex-col gap-6">
      <SectionHeading title="Advanced Settings" line="Power user features and account management" />
      <SettingsCard title="Keyboard Shortcuts">
        <div className="flex items-center justify-between gap-4">
          <div>
            <label htmlFor="settings-enableShortcuts" className="text-sm font-medium">
              Enable Shortcuts
            </label>
            <p className="text-sm text-muted-foreground">Use keyboard shortcuts for quick actions</p>
          </div>
          <Controller
            control={form.control}
            name="enableShortcuts"
            render={({ field: { value, onChange, onBlur } }) => (
              <Switch id="settings-enableShortcuts" checked={value} onCheckedChange={onChange} onBlur={onBlur} />
            )}
          />
        </div>
        {shortcuts && (
          <ul className="flex flex-col gap-2 text-sm">
            {SHORTCUTS.map(([action, keys]) => (
              <li key={action} className="flex items-center justify-between rounded-md bg-gray-50 px-3 py-2">
                <span>{action}</span>
                <kbd className="rounded border bg-white px-2 py-0.5 font-mono text-xs">{keys}</kbd>
              </li>
            ))}
          </ul>
        )}
      </SettingsCard>
      <SettingsCard title="Privacy & Legal">
        <p className="text-sm">
          By using Orvanta, you agree to our <LegalLink href={dictionary.legal.privacyLink}>Privacy Policy</LegalLink>{" "}
          and <LegalLink href={dictionary.legal.termsLink}>Terms of Service</LegalLink>
        </p>
      </SettingsCard>
      <AccountCard {...account} />
    </section>
  );
}
