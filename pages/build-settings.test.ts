import { describe, expect, it } from "vitest";
import { contentSecurityPolicy, showcaseVideos } from "./build-settings";
import table from "../tests/fixtures/content_policy.json";

// The program's policy is tested against the same table, so the harness serves what it serves.
describe("content security policy of the build settings", () => {
  it.each(table.cases)("$analyticsHost | $mediaHost", (c) => {
    expect(contentSecurityPolicy({ analyticsHost: c.analyticsHost, mediaHost: c.mediaHost })).toBe(
      `${table.head}; ${c.media}; ${c.connect}; ${table.tail}`,
    );
  });
});

describe("the tutorial's videos of the build settings", () => {
  const host = "https://media.example.com";
  it.each([
    ["an address on the media host", host, `${host}/tour/listen.mp4`, `${host}/tour/listen.mp4`],
    ["no media host", "", `${host}/tour/listen.mp4`, ""],
    ["another host", host, "https://elsewhere.example/listen.mp4", ""],
    ["plain http", "http://media.example.com", "http://media.example.com/listen.mp4", ""],
    ["credentials in the address", host, "https://user:pw@media.example.com/listen.mp4", ""],
    ["no address", host, "", ""],
    ["not an address", host, "listen.mp4", ""],
  ])("%s", (_name, mediaHost, address, kept) => {
    expect(showcaseVideos({ mediaHost, tutorialListenVideo: address, tutorialAskVideo: address })).toEqual({ tutorialListenVideo: kept, tutorialAskVideo: kept });
  });
});
