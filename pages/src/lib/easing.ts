// The named easing curves the views animate with, as CSS cubic curves.
export const ease = {
  "power2.in": "cubic-bezier(0.55, 0.085, 0.68, 0.53)",
  "power2.out": "cubic-bezier(0.25, 0.46, 0.45, 0.94)",
  "power3.in": "cubic-bezier(0.55, 0.055, 0.675, 0.19)",
  "power3.out": "cubic-bezier(0.215, 0.61, 0.355, 1)",
  "power3.inOut": "cubic-bezier(0.645, 0.045, 0.355, 1)",
  "back.out": "cubic-bezier(0.34, 1.56, 0.64, 1)",
} as const;

export const canAnimate = (el: Element | null): el is HTMLElement => !!el && typeof (el as HTMLElement).animate === "function";
