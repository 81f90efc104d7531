import { describe, expect, it } from "vitest";
import { boldKeywords, extractSection, prepareAnswer, splitAnswerLayout, splitAnswerSections } from "./answerText";

const sections = (originalQuestion: string, originalAnswer: string, translatedQuestion: string, translatedAnswer: string) => ({
  originalQuestion,
  originalAnswer,
  translatedQuestion,
  translatedAnswer,
});

describe("splitAnswerSections", () => {
  it.each([
    [
      "four bracketed markers",
      "[ORIGINAL_QUESTION]\nQuel est ton rôle ?\n[ORIGINAL_ANSWER]\nJe dirige l'équipe.\n[TRANSLATED_QUESTION]\nWhat is your role?\n[TRANSLATED_ANSWER]\nI lead the team.",
      sections("Quel est ton rôle ?", "Je dirige l'équipe.", "What is your role?", "I lead the team."),
    ],
    [
      "markers on the same line as their text",
      "[ORIGINAL_QUESTION] Q1\n[ORIGINAL_ANSWER] A1\n[TRANSLATED_QUESTION] Q2\n[TRANSLATED_ANSWER] A2",
      sections("Q1", "A1", "Q2", "A2"),
    ],
    [
      "bold markers with a colon and no brackets, either side of the closing stars",
      "**ORIGINAL_QUESTION**: Q1\n**ORIGINAL_ANSWER:** A1\n**TRANSLATED_QUESTION**:\nQ2\n**TRANSLATED_ANSWER:**\nA2",
      sections("Q1", "A1", "Q2", "A2"),
    ],
    ["lower-case markers", "[original_question]\nq\n[original_answer]\na\n[translated_question]\ntq\n[translated_answer]\nta", sections("q", "a", "tq", "ta")],
    ["no markers at all", "Just an answer in one language.", sections("", "", "", "")],
    ["the older two markers", "[ORIGINAL]\nBonjour à tous.\n[TRANSLATION]\nHello everyone.", sections("", "Bonjour à tous.", "", "Hello everyone.")],
    [
      "a multi-line section keeps its lines",
      "[ORIGINAL_ANSWER]\nline one\n\n- point\n[TRANSLATED_ANSWER]\nx",
      sections("", "line one\n\n- point", "", "x"),
    ],
    // Streaming: the text stops after the question; ORIGINAL must not take the ORIGINAL_QUESTION header.
    ["a stream that has only reached the question", "[ORIGINAL_QUESTION]\nWhy Rust?\n[ORIGINAL_ANS", sections("Why Rust?\n[ORIGINAL_ANS", "", "", "")],
    ["a question alone", "[ORIGINAL_QUESTION]\nWhy Rust?", sections("Why Rust?", "", "", "")],
    [
      "prose that starts with a marker's plain word is not a header",
      "[ORIGINAL_QUESTION]\nQ\n[ORIGINAL_ANSWER]\nOriginal ideas matter.\nTranslation layers help.\n[TRANSLATED_ANSWER]\nT",
      sections("Q", "Original ideas matter.\nTranslation layers help.", "", "T"),
    ],
    ["an empty section between two headers", "[ORIGINAL_QUESTION]\n[ORIGINAL_ANSWER]\nA", sections("", "A", "", "")],
  ])("%s", (_, answer, expected) => expect(splitAnswerSections(answer)).toEqual(expected));
});

describe("extractSection", () => {
  it.each([
    ["a header must start a line", "see [ANSWER] here", "ANSWER", [], ""],
    ["indented header", "   [ANSWER]  \n  text  ", "ANSWER", [], "text"],
    ["the first header wins, up to the next other header", "ANSWER: one\nNEXT: two\nANSWER: three", "ANSWER", ["NEXT"], "one"],
    ["no others runs to the end", "ANSWER: one\nNEXT: two", "ANSWER", [], "one\nNEXT: two"],
    ["a longer name is not the name", "ORIGINAL_QUESTION: q", "ORIGINAL", [], ""],
    ["nor for an underscore marker", "[ORIGINAL_ANSWER_FR]\nx", "ORIGINAL_ANSWER", [], ""],
    ["a later header that is not at a line start does not end it", "ANSWER: a NEXT: b", "ANSWER", ["NEXT"], "a NEXT: b"],
    ["a bare plain word is not a header", "Answers vary by team.\nAnswer the question first.", "ANSWER", [], ""],
    ["a plain word in brackets is a header", "[Answer]\nIt depends.", "ANSWER", [], "It depends."],
    ["a plain word in bold is a header", "**Answer**\nIt depends.", "ANSWER", [], "It depends."],
    ["an underscore marker needs no marker form", "ORIGINAL_ANSWER\nok", "ORIGINAL_ANSWER", [], "ok"],
    ["a plain word ends a section only as a marker", "ORIGINAL_ANSWER: a\nTranslation is hard.\n[TRANSLATION] b", "ORIGINAL_ANSWER", ["TRANSLATION"], "a\nTranslation is hard."],
  ])("%s", (_, text, name, others, expected) => expect(extractSection(text, name, others)).toBe(expected));
});

describe("prepareAnswer", () => {
  it.each([
    ["empty", "   \n ", ""],
    ["plain text is trimmed", "  Use a queue.  ", "Use a **queue**."],
    ["the ANSWER section when it has text", "Question: x\nANSWER: I would use Redis.", "I would use **Redis**."],
    ["an empty ANSWER section gives the whole text", "Intro line\n[ANSWER]", "Intro line\n[ANSWER]"],
    ["a sentence starting with Answer stays whole", "Answers vary, but SQL is a safe bet.", "Answers vary, but **SQL** is a safe bet."],
  ])("%s", (_, text, expected) => expect(prepareAnswer(text)).toBe(expected));
});

describe("boldKeywords", () => {
  it.each([
    ["keywords in their own spelling", "I used React with Redis and SQL.", "I used **React** with **Redis** and **SQL**."],
    ["a longer word is not a keyword", "javascripts and reactive", "javascripts and reactive"],
    ["every occurrence, any case", "redis then REDIS", "**redis** then **REDIS**"],
    ["no keyword leaves the text alone", "Nothing technical here.", "Nothing technical here."],
    ["longest first: postgresql over postgres and sql", "PostgreSQL beats postgres", "**PostgreSQL** beats **postgres**"],
    ["keywords made of several words", "a linked list or a hash table", "a **linked list** or a **hash table**"],
    ["keywords that begin or end with a sign", "C++ and C# at O(n), then O(log n).", "**C++** and **C#** at **O(n)**, then **O(log n)**."],
    ["a sign keyword inside a longer token is not one", "c++11 and O(n)x", "c++11 and O(n)x"],
    ["accented keywords", "une complexité linéaire", "une complexité **linéaire**"],
    ["letters and digits are the boundaries", "redis_client, (redis)", "**redis**_client, (**redis**)"],
    ["code spans are left alone", "Call `redis.get()` from Redis.", "Call `redis.get()` from **Redis**."],
    ["fenced code is left alone", "Use Python:\n```python\nimport redis\n```\ndone", "Use **Python**:\n```python\nimport redis\n```\ndone"],
    ["a fence still streaming is left alone", "Python:\n```\nredis", "**Python**:\n```\nredis"],
    ["links and addresses are left alone", "[React docs](https://react.dev) or https://redis.io", "[React docs](https://react.dev) or https://redis.io"],
    ["bold text is left alone", "**React** and react", "**React** and **react**"],
    ["a keyword only in code takes no slot", "`redis` java", "`redis` **java**"],
  ])("%s", (_, text, expected) => expect(boldKeywords(text)).toBe(expected));

  it("bolds only the first 8 distinct keywords in table order, each once", () => {
    // Table order: python, java, go (languages), react (frameworks), O(1), dfs, array, singleton, then sql and redis.
    const text = "redis sql singleton array dfs O(1) react go java python Python";
    expect(boldKeywords(text)).toBe("redis sql **singleton** **array** **dfs** **O(1)** **react** **go** **java** **python** **Python**");
  });
});

describe("splitAnswerLayout", () => {
  it.each([
    ["intro, list, conclusion", "Sure.\n- one\n- two\nThat's it.", { intro: "Sure.", body: "- one\n- two", conclusion: "That's it." }],
    ["no list lines: only a body", "  first  \n\n second ", { intro: "", body: "first\nsecond", conclusion: "" }],
    ["plain lines between list lines stay in the body", "a\n* x\nmiddle\n1. y\nb", { intro: "a", body: "* x\nmiddle\n1. y", conclusion: "b" }],
    ["intro and conclusion lines are joined by spaces", "a\nb\n- x\nc\nd", { intro: "a b", body: "- x", conclusion: "c d" }],
    ["a dash without space is not a list line", "-x\n--\nok", { intro: "", body: "-x\n--\nok", conclusion: "" }],
    [
      "a fence after the list stays whole in the body",
      "Here:\n- step\n```js\nif (x) {\n\n    y();\n}\n```\nDone.",
      { intro: "Here:", body: "- step\n```js\nif (x) {\n\n    y();\n}\n```", conclusion: "Done." },
    ],
    [
      "a fence before the list starts the body",
      "Intro\n```\n  a\n\n  b\n```\n- item\nEnd",
      { intro: "Intro", body: "```\n  a\n\n  b\n```\n- item", conclusion: "End" },
    ],
    ["a list line inside a fence is code, not a list", "Intro\n```\n- not a list\n```\nEnd", { intro: "", body: "Intro\n```\n- not a list\n```\nEnd", conclusion: "" }],
  ])("%s", (_, text, expected) => expect(splitAnswerLayout(text)).toEqual(expected));
});
