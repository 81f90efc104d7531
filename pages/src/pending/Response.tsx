import { memo } from "react";

export interface ResponseProps {
  // Markdown as the model wrote it.
  children: string;
  className?: string;
}

// Stand-in: shows the text as plain text until the markdown view lands.
export const Response = memo(function Response({ children, className }: ResponseProps) {
  return <div className={className ? `response ${className}` : "response"}>{children}</div>;
});
