// The About & Support card's three addresses: the web site, a new issue on the public tracker with
// its bug form filled in, and a feedback mail. The addresses are settings of the build.

export interface SupportAddresses {
  websiteUrl: string;
  issueTrackerUrl: string;
  contactEmail: string;
}

export const buildAddresses: SupportAddresses = {
  websiteUrl: import.meta.env.VITE_DORV_WEBSITE_URL ?? "",
  issueTrackerUrl: import.meta.env.VITE_DORV_ISSUE_TRACKER_URL ?? "",
  contactEmail: import.meta.env.VITE_DORV_CONTACT_EMAIL ?? "",
};

export const bugBody = [
  "## Describe the bug",
  "",
  "## Steps to reproduce",
  "1.",
  "2.",
  "3.",
  "",
  "## Expected behavior",
  "",
  "## Actual behavior",
  "",
  "## Environment",
  "- App version:",
  "- OS:",
  "- Plan:",
  "",
  "## Logs / screenshots",
  "",
  "## Additional context",
  "",
].join("\n");

export const feedbackBody = [
  "Hi Dorv team,",
  "",
  "I wanted to share feedback about the app:",
  "",
  "What I liked:",
  "",
  "What could be improved:",
  "",
  "My idea / suggestion:",
  "",
  "App version:",
  "OS:",
  "Plan:",
  "",
  "Thanks,",
].join("\n");

// Null where the build names no address: the button is then left out.
export function bugReportUrl(a: SupportAddresses): string | null {
  if (!a.issueTrackerUrl) return null;
  const query = new URLSearchParams({ title: "[Bug] ", labels: "bug", body: bugBody });
  return `${a.issueTrackerUrl}/issues/new?${query.toString()}`;
}

// Mail programs do not read "+" as a space, so the mail link is URI-encoded.
export function feedbackMailUrl(a: SupportAddresses): string | null {
  if (!a.contactEmail) return null;
  return `mailto:${a.contactEmail}?subject=${encodeURIComponent("[Dorv] Feedback")}&body=${encodeURIComponent(feedbackBody)}`;
}
