import { useEffect, useState } from "react";
import { invoke, isBridgeAvailable } from "./bridge/ipc";
import { useI18n } from "./i18n/useI18n";
import { useThemeHooks } from "./stores/themeStore";

// Until the real views exist: the main bar shows the product and the back end's version.
export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useThemeHooks();
  const { language } = useI18n();

  useEffect(() => {
    if (!isBridgeAvailable()) {
      setError("no back end");
      return;
    }
    invoke<string>("get_version").then(setVersion, (e: string) => setError(e));
  }, []);

  return (
    <main className="bar" data-route={window.location.hash || "#/"} data-language={language}>
      <span className="mark">dorv</span>
      <span className="version" data-testid="version">
        {error ? error : version ? `v${version}` : "…"}
      </span>
    </main>
  );
}
