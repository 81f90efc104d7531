import { keptTerms, type Glossary } from "./types";

// Japanese, in the wording of the system's own Japanese interfaces (polite です/ます in sentences, nouns
// on buttons). Also fixed: session セッション, answer 回答, question 質問, interview 面接, meeting 会議,
// screen 画面, favorite お気に入り, archive アーカイブ, export 書き出す, import 読み込む, résumé 履歴書,
// opacity 不透明度, background 背景, sign in サインイン, sign out サインアウト, delete 削除, save 保存.
export const ja: Glossary = {
  kept: [...keptTerms, "AI", "v"],
  words: {
    note: { term: "メモ", match: /メモ/ },
    automatic: { term: "自動", match: /自動/ },
    manual: { term: "手動", match: /手動/ },
    shortcut: { term: "ショートカット", match: /ショートカット/ },
    theme: { term: "テーマ", match: /テーマ/ },
    transcript: { term: "文字起こし", match: /文字起こし/ },
    context: { term: "コンテキスト", match: /コンテキスト/ },
    settings: { term: "設定", match: /設定/ },
    microphone: { term: "マイク", match: /マイク/ },
    conversation: { term: "会話", match: /会話/ },
    suggestion: { term: "提案", match: /提案/ },
    tag: { term: "タグ", match: /タグ/ },
    window: { term: "ウィンドウ", match: /ウィンドウ/ },
    // A new version is an アップデート; data brought up to date is 更新.
    update: { term: "アップデート", match: /アップデート|更新/ },
  },
};
