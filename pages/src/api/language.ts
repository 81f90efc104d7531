// The interface language of the texts that services write themselves (error texts, a new
// conversation's title). The settings store owns the choice and hands over how to read it, so
// api/ never imports a store; until it does, the texts follow the store's default.
let read: () => string = () => "en";

export function interfaceLanguage(): string {
  return read();
}

export function readInterfaceLanguageWith(reader: () => string): void {
  read = reader;
}
