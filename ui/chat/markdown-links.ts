// What a link or image address in a reply becomes before it is used: the box's default address
// points at the box in use, "httpfile://" becomes "http://", and only a few schemes survive.

const SAFE_SCHEMES = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp"]);

/**
 * The address with its scheme checked: one outside http, https, irc, ircs, mailto and xmpp becomes
 * empty; an address without a scheme (relative, a fragment, a query) passes. A colon after the
 * first slash, question mark or hash belongs to the path, not to a scheme.
 */
export function safeAddress(address: string): string {
  const colon = address.indexOf(":");
  if (colon === -1) return address;
  const slash = address.indexOf("/");
  const question = address.indexOf("?");
  const hash = address.indexOf("#");
  if ((slash !== -1 && colon > slash) || (question !== -1 && colon > question) || (hash !== -1 && colon > hash)) {
    return address;
  }
  return SAFE_SCHEMES.has(address.slice(0, colon).toLowerCase()) ? address : "";
}

/**
 * A link of a reply as it is opened: the first occurrence of the box's default address is replaced
 * by the current one, a leading "httpfile://" by "http://"; then the scheme is checked.
 */
export function rewriteLink(address: string, defaultBoxAddress: string, boxAddress: string): string {
  let out = address;
  if (defaultBoxAddress !== "" && out.includes(defaultBoxAddress))
    out = out.replace(defaultBoxAddress, () => boxAddress);
  if (out.startsWith("httpfile://")) out = "http://" + out.slice("httpfile://".length);
  return safeAddress(out);
}
