import { AuthComponent } from "./AuthComponent";
import { PermissionsWindowRoute } from "./PermissionComponent";
import { UpdateWindowRoute } from "./UpdateComponent";
import "./onboarding.css";

export type DialogKind = "auth" | "permissions" | "update";

// The sign-in, permissions and update dialogs, each in its own window; they belong to the main script.
export function OnboardingDialog({ kind }: { kind: DialogKind }) {
  if (kind === "auth") return <AuthComponent />;
  if (kind === "permissions") return <PermissionsWindowRoute />;
  return <UpdateWindowRoute />;
}
