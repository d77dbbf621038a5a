/** The account server's own pages: the sign-in form and the page that hands the token to the app. */

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

const STYLE = `
  body { font-family: Inter, system-ui, sans-serif; background: #f4f4f7; color: #1d1d26; margin: 0; }
  main { max-width: 420px; margin: 10vh auto; background: #fff; border-radius: 14px; padding: 32px;
         box-shadow: 0 8px 30px rgba(20, 20, 40, .08); }
  h1 { font-size: 1.5rem; margin: 0 0 4px; } p { color: #555; line-height: 1.45; }
  label { display: block; font-weight: 600; margin: 16px 0 6px; }
  input, textarea { width: 100%; box-sizing: border-box; padding: 10px 12px; border: 1px solid #cfd0da;
         border-radius: 8px; font: inherit; }
  textarea { font-family: ui-monospace, monospace; font-size: .8rem; height: 7.5em; resize: none; }
  button, .button { display: inline-block; margin-top: 20px; width: 100%; padding: 11px; border: 0; border-radius: 8px;
         background: #5b3df5; color: #fff; font: inherit; font-weight: 600; text-align: center; text-decoration: none; cursor: pointer; }
  .error { color: #b42318; background: #fef3f2; padding: 8px 12px; border-radius: 8px; }
  .dev { font-size: .8rem; color: #888; margin-top: 24px; }`;

function page(title: string, body: string, nonce: string): string {
  return `<!doctype html>
<html lang="it"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer"><title>${escapeHtml(title)}</title>
<style nonce="${nonce}">${STYLE}</style></head>
<body><main>${body}</main></body></html>`;
}

export function signInPage(nonce: string, values: { name?: string; email?: string } = {}, error?: string): string {
  return page(
    "Accedi a Orvanta",
    `<h1>Accedi a Orvanta</h1>
<p>Inserisci il tuo nome e la tua e-mail. Al primo accesso l'account viene creato.</p>
${error ? `<p class="error" role="alert">${escapeHtml(error)}</p>` : ""}
<form method="post" action="/sign-in">
  <label for="name">Nome</label>
  <input id="name" name="name" autocomplete="name" required maxlength="80" value="${escapeHtml(values.name ?? "")}">
  <label for="email">E-mail</label>
  <input id="email" name="email" type="email" autocomplete="email" required maxlength="254" value="${escapeHtml(values.email ?? "")}">
  <button type="submit">Accedi</button>
</form>
<p class="dev">Server account di sviluppo (devbox).</p>`,
    nonce,
  );
}

export function signedInPage(nonce: string, name: string, link: string, token: string): string {
  return page(
    "Accesso eseguito",
    `<h1>Ciao ${escapeHtml(name)}!</h1>
<p>Accesso eseguito. Stiamo aprendo Orvanta…</p>
<a class="button" id="open" href="${escapeHtml(link)}">Apri Orvanta</a>
<label for="token">Se Orvanta non si apre, copia questo token e incollalo nell'app:</label>
<textarea id="token" readonly>${escapeHtml(token)}</textarea>`,
    nonce,
  ).replace(
    "</body>",
    `<script nonce="${nonce}">window.location.href = document.getElementById("open").href;</script></body>`,
  );
}
