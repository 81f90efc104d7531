import { describe, expect, it } from "vitest";
import { contentSecurityPolicy } from "./build-settings";
import table from "../tests/fixtures/content_policy.json";

// The program's policy is tested against the same table, so the harness serves what it serves.
describe("content security policy of the build settings", () => {
  it.each(table.cases)("$analyticsHost | $mediaHost", (c) => {
    expect(contentSecurityPolicy({ analyticsHost: c.analyticsHost, mediaHost: c.mediaHost })).toBe(
      `${table.head}; ${c.media}; ${c.connect}; ${table.tail}`,
    );
  });
});
