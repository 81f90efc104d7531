import { keptTerms, type Glossary } from "./types";

// Simplified Chinese, in the wording of the system's own Chinese interfaces. Also fixed: session 会话,
// answer 回答, question 问题, interview 面试, meeting 会议, screen 屏幕, favorite 收藏, archive 归档,
// export 导出, import 导入, résumé 简历, opacity 不透明度, background 背景, sign in 登录,
// sign out 退出登录, delete 删除, save 保存, copy 拷贝.
export const zh: Glossary = {
  kept: [...keptTerms, "AI", "v"],
  words: {
    note: { term: "笔记", match: /笔记/ },
    automatic: { term: "自动", match: /自动/ },
    manual: { term: "手动", match: /手动/ },
    shortcut: { term: "快捷键", match: /快捷键/ },
    theme: { term: "主题", match: /主题/ },
    transcript: { term: "转录", match: /转录/ },
    context: { term: "上下文", match: /上下文/ },
    settings: { term: "设置", match: /设置/ },
    microphone: { term: "麦克风", match: /麦克风/ },
    conversation: { term: "对话", match: /对话/ },
    suggestion: { term: "建议", match: /建议/ },
    tag: { term: "标签", match: /标签/ },
    window: { term: "窗口", match: /窗口/ },
    update: { term: "更新", match: /更新/ },
  },
};
