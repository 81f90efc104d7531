import { keptTerms, type Glossary } from "./types";

// Persian (Iran), in the wording of the system's own Persian interfaces: Persian ی and ک, never the
// Arabic ي and ك; the zero-width non-joiner inside compounds and before plural and verb affixes; Persian
// digits in the texts themselves. Also fixed: session نشست, answer پاسخ, question پرسش, interview
// مصاحبه, meeting جلسه, screen صفحه‌نمایش, favorite برگزیده, archive بایگانی, export خروجی,
// import وارد کردن, résumé رزومه, opacity کدری, background پس‌زمینه, sign in ورود, sign out خروج,
// delete حذف, save ذخیره, AI هوش مصنوعی, file پرونده, email رایانامه.
export const fa: Glossary = {
  kept: [...keptTerms, "Dorv AI", "v"],
  words: {
    note: { term: "یادداشت", match: /یادداشت/ },
    automatic: { term: "خودکار", match: /خودکار/ },
    manual: { term: "دستی", match: /دستی/ },
    shortcut: { term: "میان‌بر", match: /میان\u200cبر/ },
    theme: { term: "پوسته", match: /پوسته/ },
    transcript: { term: "رونویسی", match: /رونویسی/ },
    context: { term: "زمینه", match: /(?<!پس\u200c)زمینه/ },
    settings: { term: "تنظیمات", match: /تنظیم/ },
    microphone: { term: "میکروفون", match: /میکروفون/ },
    conversation: { term: "گفتگو", match: /گفتگو/ },
    suggestion: { term: "پیشنهاد", match: /پیشنهاد/ },
    tag: { term: "برچسب", match: /برچسب/ },
    window: { term: "پنجره", match: /پنجره/ },
    update: { term: "به‌روزرسانی", match: /به\u200cروز/ },
  },
};

// Words Debian's dictionary lacks that the texts use as written, each checked by hand.
export const faDictionaryGaps: readonly string[] = [
  "ابزارهای", "ام", "اید", "بازخورد", "بازنشانی", "باقاعده", "بالای", "بخیر", "برای", "برایتان", "برمی",
  "برهای", "بهبودیافته", "تأیید", "تأییدشده", "ترجیحات", "ترین", "تصویرهای", "توکن", "جابه", "جزئیات",
  "خطای", "داوران", "راهنمای", "رایانامه", "رزروشده", "روزرسانی", "زیرخط", "ساختاریافته", "سه", "شماست",
  "صدای", "فراداده", "فضای", "فوراً", "فیلترشده", "مسئله", "مسائل", "مشکلی", "مطمئن", "معتبری", "نتوانست",
  "نفهمیدم", "ها", "هایتان", "هایش", "هایی", "هزاران", "واژگان", "واکه", "واگرد", "وب", "وبگاه", "پادکست",
  "پشتیبانی", "پنج", "پنل", "پیشنهادهای", "پیوندشده", "چهارم", "چکان", "کارهای", "کدری", "کمی", "کناری",
  "گفتگوهای", "گفتگویی", "یادآوری", "یک",
];
