import { Placeholder } from "../../components/Placeholder";

export type DialogKind = "auth" | "permissions" | "update";

// The sign-in, permissions and update dialogs, each in its own window; they belong to the main script.
export function OnboardingDialog({ kind }: { kind: DialogKind }) {
  return <Placeholder title={kind} testId={`view-${kind}`} />;
}
