import type { NotesSelection } from "../../api/pageEvents";
import { useI18n } from "../../i18n/useI18n";

// The title of a collection, shared by the list's header and the rail's tooltips.
export function useSelectionTitle() {
  const { t } = useI18n();
  return (s: NotesSelection) => {
    switch (s) {
      case "auto":
        return t("notes", "tab_automatic", "Automatic");
      case "manual":
        return t("notes", "tab_manual", "Manual");
      case "favorites":
        return t("notes", "sidebar_favorites", "Favorites");
      case "archived":
        return t("notes", "sidebar_archived", "Archived");
      case "calendar":
        return t("notes", "view_calendar", "Calendar");
      default:
        return t("notes", "sidebar_all_notes", "All notes");
    }
  };
}
