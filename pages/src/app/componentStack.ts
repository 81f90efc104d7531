// Crash reports name the components above the one that failed. Preact fills no component stack
// without its debug module, which re-throws caught errors and weighs on the first paint; this reads
// the parent links of the virtual nodes instead. Those are Preact 10 internals (the error hook `__e`,
// the parent link `__`), hence the pinned major version.
import { options } from "preact";

interface VNodeLike {
  type?: unknown;
  __?: VNodeLike | null;
}
type ErrorInfo = { componentStack?: string };
type CatchError = (error: unknown, vnode: VNodeLike, oldVNode?: unknown, errorInfo?: ErrorInfo) => void;

function nameOf(type: unknown): string | null {
  if (typeof type === "string") return type;
  if (typeof type !== "function") return null;
  const t = type as { displayName?: string; name?: string };
  return t.displayName || t.name || "Anonymous";
}

// React's form: one "\n    at Name" line per component or element, innermost first.
export function componentStackOf(vnode: VNodeLike | null | undefined): string {
  let stack = "";
  for (let v = vnode, depth = 0; v && depth < 200; v = v.__, depth++) {
    const name = nameOf(v.type);
    if (name) stack += `\n    at ${name}`;
  }
  return stack;
}

let installed = false;

export function installComponentStack(): void {
  if (installed) return;
  installed = true;
  const hooks = options as unknown as { __e: CatchError };
  const next = hooks.__e;
  hooks.__e = (error, vnode, oldVNode, errorInfo) => {
    let info = errorInfo;
    if (!info?.componentStack) {
      try {
        info = { ...info, componentStack: componentStackOf(vnode) };
      } catch {
        // a report without the stack is still a report
      }
    }
    next(error, vnode, oldVNode, info);
  };
}
