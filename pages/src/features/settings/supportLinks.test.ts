import { describe, expect, it } from "vitest";
import { supportAddresses } from "../../../build-settings";
import { bugReportUrl, feedbackMailUrl } from "./supportLinks";

const addresses = { websiteUrl: "https://example.org", issueTrackerUrl: "https://example.org/maker/app", contactEmail: "team@example.org" };

describe("the support links", () => {
  it("open a new bug on the tracker with its form filled in", () => {
    expect(bugReportUrl(addresses)).toBe(
      "https://example.org/maker/app/issues/new?title=%5BBug%5D+&labels=bug&body=" +
        "%23%23+Describe+the+bug%0A%0A%23%23+Steps+to+reproduce%0A1.%0A2.%0A3.%0A%0A%23%23+Expected+behavior%0A%0A%23%23+Actual+behavior%0A%0A" +
        "%23%23+Environment%0A-+App+version%3A%0A-+OS%3A%0A-+Plan%3A%0A%0A%23%23+Logs+%2F+screenshots%0A%0A%23%23+Additional+context%0A",
    );
  });

  it("write the feedback mail with its subject and body URI-encoded", () => {
    expect(feedbackMailUrl(addresses)).toBe(
      "mailto:team@example.org?subject=%5BDorv%5D%20Feedback&body=" +
        "Hi%20Dorv%20team%2C%0A%0AI%20wanted%20to%20share%20feedback%20about%20the%20app%3A%0A%0AWhat%20I%20liked%3A%0A%0A" +
        "What%20could%20be%20improved%3A%0A%0AMy%20idea%20%2F%20suggestion%3A%0A%0AApp%20version%3A%0AOS%3A%0APlan%3A%0A%0AThanks%2C",
    );
  });

  it("leave out what the build names no address for", () => {
    expect(bugReportUrl({ ...addresses, issueTrackerUrl: "" })).toBeNull();
    expect(feedbackMailUrl({ ...addresses, contactEmail: "" })).toBeNull();
  });

  it.each([
    [{ websiteUrl: "https://dorv.app/", issueTrackerUrl: "https://host.example/org/repo", contactEmail: "a.b@c.de" }, { websiteUrl: "https://dorv.app", issueTrackerUrl: "https://host.example/org/repo", contactEmail: "a.b@c.de" }],
    [{ websiteUrl: "http://dorv.app", issueTrackerUrl: "javascript:alert(1)", contactEmail: "x@y.z?cc=evil@z.z" }, { websiteUrl: "", issueTrackerUrl: "", contactEmail: "" }],
    [{ websiteUrl: "https://dorv.app/a?b=c", issueTrackerUrl: "", contactEmail: "nobody" }, { websiteUrl: "", issueTrackerUrl: "", contactEmail: "" }],
  ])("take from the build settings only plain addresses: %j", (raw, expected) => expect(supportAddresses(raw)).toEqual(expected));
});
