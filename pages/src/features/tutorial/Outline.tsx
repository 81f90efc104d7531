// Hand-drawn frames for the step buttons: one of seven wobbly outlines per step.
const outlines = [
  "M6 8 C40 3 150 5 195 7 C198 20 197 38 194 50 C140 54 50 53 5 49 C3 35 4 20 6 8 Z",
  "M4 6 C60 9 130 2 196 5 C195 22 199 36 195 51 C130 49 60 55 6 50 C2 36 6 22 4 6 Z",
  "M7 5 C70 4 120 8 193 4 C197 18 194 40 197 52 C120 55 70 50 4 52 C6 38 2 18 7 5 Z",
  "M5 9 C50 5 160 8 194 3 C199 24 195 34 196 49 C150 53 40 51 7 53 C3 40 7 20 5 9 Z",
  "M3 4 C80 7 110 3 197 8 C194 20 198 42 193 50 C110 52 80 56 5 48 C7 34 3 16 3 4 Z",
  "M6 6 C45 2 155 6 196 6 C196 26 193 36 197 50 C155 56 45 50 4 51 C5 30 6 22 6 6 Z",
  "M5 7 C65 6 125 1 195 6 C198 16 195 44 196 53 C125 51 65 54 6 49 C2 39 5 19 5 7 Z",
];

export function Outline({ variant }: { variant: number }) {
  return (
    <svg className="tutorial-outline" viewBox="0 0 200 58" preserveAspectRatio="none" aria-hidden="true" data-variant={variant % outlines.length}>
      <path d={outlines[variant % outlines.length]} vectorEffect="non-scaling-stroke" />
    </svg>
  );
}
