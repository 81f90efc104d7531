// Stand-in for the markdown view: the text as plain text.
export interface ResponseProps {
  children: string;
  className?: string;
}

export function Response({ children, className }: ResponseProps) {
  return <div className={className}>{children}</div>;
}
