// Text keys that a page builds at run time (a namespace and a key made from a value), written out as
// "namespace.key" so that the language test knows them; literal lookups and the key tables are found
// on their own.
export const computedKeys: readonly string[] = [];
