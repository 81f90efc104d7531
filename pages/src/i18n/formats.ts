// Date formatters and plural rules, made once for each locale and set of options and kept. Making one
// costs the engine a look into the locale's data; the notes list made three for every card, and
// that was most of its first render.
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const pluralRules = new Map<string, Intl.PluralRules>();

// What toLocaleDateString and toLocaleTimeString write when the options name the fields, an invalid
// date included.
export function formatDate(at: Date | number, locale: string | undefined, options: Intl.DateTimeFormatOptions): string {
  const time = typeof at === "number" ? at : at.getTime();
  if (Number.isNaN(time)) return "Invalid Date";
  const key = `${locale ?? ""}\u0000${JSON.stringify(options)}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, options);
    dateFormats.set(key, format);
  }
  return format.format(time);
}

export function pluralRulesOf(language: string): Intl.PluralRules {
  let rules = pluralRules.get(language);
  if (!rules) {
    rules = new Intl.PluralRules(language);
    pluralRules.set(language, rules);
  }
  return rules;
}
