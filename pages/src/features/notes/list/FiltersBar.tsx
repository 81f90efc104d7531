import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { useI18n } from "../../../i18n/useI18n";
import { allColumns, filterLabel, type NoteFilters, type NotesColumn, type SortKey, type StatusFilter, type ViewMode } from "../noteRules";
import type { NoteTag } from "../tagStore";

export const FOCUS_SEARCH_EVENT = "notes:focus-search";

export interface FiltersBarProps {
  filters: NoteFilters;
  setFilters: Dispatch<SetStateAction<NoteFilters>>;
  tags: NoteTag[];
  mode: ViewMode;
  setMode: (mode: ViewMode) => void;
  onCreateTag: (name: string) => void;
  onDeleteTag: (tag: NoteTag) => void;
}

type Menu = "filter" | "sort" | "columns" | null;

export function FiltersBar({ filters, setFilters, tags, mode, setMode, onCreateTag, onDeleteTag }: FiltersBarProps) {
  const { t } = useI18n();
  const [searchOpen, setSearchOpen] = useState(() => !!filters.q);
  const [menu, setMenu] = useState<Menu>(null);
  const [newTag, setNewTag] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const wantFocus = useRef(false);

  useEffect(() => {
    const open = () => {
      wantFocus.current = true;
      setSearchOpen(true);
      input.current?.focus();
    };
    window.addEventListener(FOCUS_SEARCH_EVENT, open);
    return () => window.removeEventListener(FOCUS_SEARCH_EVENT, open);
  }, []);
  useEffect(() => {
    if (searchOpen && wantFocus.current) {
      wantFocus.current = false;
      input.current?.focus();
    }
  }, [searchOpen]);

  const statusText = (s: StatusFilter) =>
    s === "all" ? t("notes", "all_statuses", "All statuses") : s === "ready" ? t("notes", "status_ready", "Ready") : s === "generating" ? t("notes", "status_generating", "Generating") : t("notes", "status_error", "Error");
  const sortText = (s: SortKey) => (s === "date" ? t("notes", "sort_by_date", "Date") : s === "title" ? t("notes", "sort_by_title", "Title") : t("notes", "sort_by_modified", "Last modified"));
  const columnText = (c: NotesColumn) =>
    c === "type" ? t("notes", "column_type", "Type") : c === "tags" ? t("notes", "column_tags", "Tags") : c === "date" ? t("notes", "column_date", "Date") : t("notes", "column_status", "Status");

  const label = filterLabel(filters);
  const buttonText =
    label.kind === "count"
      ? t("notes", "filters_count", "{count} filters").replace("{count}", String(label.count))
      : label.kind === "tag"
        ? label.tag
        : label.kind === "status"
          ? statusText(label.status)
          : t("notes", "filter_button", "Filter");
  const anyActive = !!filters.q || !!filters.tag || filters.status !== "all";

  const addTag = () => {
    const name = newTag.trim();
    if (!name) return;
    onCreateTag(name);
    setNewTag("");
  };
  const toggleMenu = (m: Exclude<Menu, null>) => setMenu((cur) => (cur === m ? null : m));

  return (
    <div className="notes-filters" data-testid="filters-bar">
      <div className={searchOpen ? "notes-search is-open" : "notes-search"} style={{ width: searchOpen ? 256 : 72 }}>
        <button type="button" className="notes-pill" data-testid="search-pill" onClick={() => setSearchOpen((o) => !o)}>
          {t("notes", "search_button", "Search")}
        </button>
        {searchOpen && (
          <input
            ref={input}
            type="search"
            data-testid="search-input"
            placeholder={t("notes", "search_placeholder", "Search notes...")}
            value={filters.q}
            onChange={(e) => {
              const q = e.currentTarget.value;
              setFilters((f) => ({ ...f, q }));
            }}
            onBlur={(e) => {
              if (!e.currentTarget.value) setSearchOpen(false);
            }}
          />
        )}
      </div>

      <span className="notes-menu-anchor">
        <button type="button" className={label.kind !== "plain" ? "notes-pill is-on" : "notes-pill"} data-testid="filter-button" aria-expanded={menu === "filter"} onClick={() => toggleMenu("filter")}>
          {buttonText}
        </button>
        {menu === "filter" && (
          // Its choices sit beside plain controls (a tag's delete button, the new tag's field): a group of toggles, not a menu.
          <div className="notes-menu" role="group" aria-label={t("notes", "filter_button", "Filter")} data-testid="filter-menu">
            {(["all", "ready", "generating", "error"] as const).map((s) => (
              <button key={s} type="button" aria-pressed={filters.status === s} onClick={() => setFilters((f) => ({ ...f, status: s }))}>
                {statusText(s)}
              </button>
            ))}
            <hr />
            {tags.length === 0 ? (
              <p className="notes-muted">{t("notes", "no_tags_yet", "No tags yet")}</p>
            ) : (
              tags.map((tag) => (
                <span key={tag.id} className="notes-menu-tag">
                  <button
                    type="button"
                    aria-pressed={filters.tag === tag.name}
                    onClick={() => setFilters((f) => ({ ...f, tag: f.tag === tag.name ? null : tag.name }))}
                  >
                    <span className="notes-swatch" style={{ background: tag.color }} /> {tag.name}
                  </button>
                  <button
                    type="button"
                    aria-label={t("notes", "delete_tag", "Delete tag")}
                    onClick={() => {
                      if (filters.tag === tag.name) setFilters((f) => ({ ...f, tag: null }));
                      onDeleteTag(tag);
                    }}
                  >
                    ×
                  </button>
                </span>
              ))
            )}
            <span className="notes-menu-new-tag">
              <input
                type="text"
                data-testid="new-tag-input"
                placeholder={t("notes", "new_tag_placeholder", "New tag...")}
                value={newTag}
                onChange={(e) => setNewTag(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") addTag();
                }}
              />
              <button type="button" aria-label={t("notes", "add_tag", "Add tag")} onClick={addTag}>
                +
              </button>
            </span>
          </div>
        )}
      </span>

      {anyActive && (
        <button
          type="button"
          className="notes-pill"
          data-testid="clear-filters"
          onClick={() => {
            setFilters((f) => ({ ...f, q: "", tag: null, status: "all" }));
            setSearchOpen(false);
          }}
        >
          {t("notes", "clear", "Clear")}
        </button>
      )}

      {mode !== "calendar" && (
        <span className="notes-menu-anchor">
          <button type="button" className="notes-pill" aria-expanded={menu === "sort"} onClick={() => toggleMenu("sort")}>
            {t("notes", "sort_button", "Sort")}: {sortText(filters.sortBy)}
          </button>
          {menu === "sort" && (
            <div className="notes-menu" role="menu">
              {(["date", "title", "modified"] as const).map((s) => (
                <button key={s} type="button" role="menuitemradio" aria-checked={filters.sortBy === s} onClick={() => setFilters((f) => ({ ...f, sortBy: s }))}>
                  {sortText(s)}
                </button>
              ))}
              <hr />
              <button type="button" onClick={() => setFilters((f) => ({ ...f, order: f.order === "asc" ? "desc" : "asc" }))}>
                {filters.order === "asc" ? t("notes", "order_asc", "Ascending") : t("notes", "order_desc", "Descending")}
              </button>
            </div>
          )}
        </span>
      )}

      {mode === "list" && (
        <span className="notes-menu-anchor">
          <button type="button" className="notes-pill" data-testid="columns-button" aria-expanded={menu === "columns"} onClick={() => toggleMenu("columns")}>
            {t("notes", "columns_button", "Columns")}
          </button>
          {menu === "columns" && (
            <div className="notes-menu" role="group" aria-label={t("notes", "columns_button", "Columns")} data-testid="columns-menu">
              {allColumns.map((c) => {
                const on = filters.visibleColumns.includes(c);
                const lastOne = on && filters.visibleColumns.length === 1;
                return (
                  <label key={c} className="notes-menu-check">
                    <input
                      type="checkbox"
                      checked={on}
                      disabled={lastOne}
                      onChange={() =>
                        setFilters((f) => {
                          if (f.visibleColumns.includes(c)) return f.visibleColumns.length === 1 ? f : { ...f, visibleColumns: f.visibleColumns.filter((x) => x !== c) };
                          return { ...f, visibleColumns: allColumns.filter((x) => x === c || f.visibleColumns.includes(x)) };
                        })
                      }
                    />
                    {columnText(c)}
                  </label>
                );
              })}
            </div>
          )}
        </span>
      )}

      {mode !== "calendar" && (
        <span className="notes-switch" role="group">
          <button type="button" aria-pressed={mode === "grid"} className={mode === "grid" ? "is-on" : ""} data-testid="mode-grid" onClick={() => setMode("grid")}>
            {t("notes", "view_grid", "Grid")}
          </button>
          <button type="button" aria-pressed={mode === "list"} className={mode === "list" ? "is-on" : ""} data-testid="mode-list" onClick={() => setMode("list")}>
            {t("notes", "view_list", "List")}
          </button>
        </span>
      )}
    </div>
  );
}
