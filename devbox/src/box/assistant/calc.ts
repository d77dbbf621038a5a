/**
 * Arithmetic for the "calculate" tool: numbers (a comma or a point as the
 * decimal mark), + - * / % ^, the signs x, × and ÷, parentheses and unary
 * minus. A small recursive-descent parser: nothing is ever evaluated as code.
 */
export class CalcError extends Error {}

const MAX_LENGTH = 500;

export function calculate(expression: string): number {
  if (expression.length > MAX_LENGTH) throw new CalcError("The expression is too long");
  const tokens = tokenize(expression);
  let at = 0;
  const peek = (): string | undefined => tokens[at];
  const take = (): string => {
    const t = tokens[at++];
    if (t === undefined) throw new CalcError("The expression ends too early");
    return t;
  };

  const primary = (depth: number): number => {
    if (depth > 100) throw new CalcError("Too many nested parentheses");
    const t = take();
    if (t === "(") {
      const value = sum(depth + 1);
      if (take() !== ")") throw new CalcError("A closing parenthesis is missing");
      return value;
    }
    if (t === "-") return -power(depth + 1);
    if (t === "+") return power(depth + 1);
    const n = Number(t);
    if (!Number.isFinite(n)) throw new CalcError(`Unexpected "${t}"`);
    return n;
  };
  const power = (depth: number): number => {
    const base = primary(depth);
    if (peek() === "^") {
      take();
      return base ** power(depth + 1);
    }
    return base;
  };
  const product = (depth: number): number => {
    let value = power(depth);
    for (let op = peek(); op === "*" || op === "/" || op === "%"; op = peek()) {
      take();
      const right = power(depth);
      if ((op === "/" || op === "%") && right === 0) throw new CalcError("Division by zero");
      value = op === "*" ? value * right : op === "/" ? value / right : value % right;
    }
    return value;
  };
  const sum = (depth: number): number => {
    let value = product(depth);
    for (let op = peek(); op === "+" || op === "-"; op = peek()) {
      take();
      const right = product(depth);
      value = op === "+" ? value + right : value - right;
    }
    return value;
  };

  const value = sum(0);
  if (at !== tokens.length) throw new CalcError(`Unexpected "${tokens[at]}"`);
  if (!Number.isFinite(value)) throw new CalcError("The result is not a finite number");
  return Number(value.toPrecision(12));
}

function tokenize(expression: string): string[] {
  const tokens: string[] = [];
  const text = expression.replace(/[x×]/g, "*").replace(/÷/g, "/").replace(/:/g, "/");
  for (let i = 0; i < text.length;) {
    const c = text[i]!;
    if (/\s/.test(c)) {
      i++;
      continue;
    }
    const number = /^\d+(?:[.,]\d+)?/.exec(text.slice(i));
    if (number) {
      tokens.push(number[0].replace(",", "."));
      i += number[0].length;
      continue;
    }
    if ("+-*/%^()".includes(c)) {
      tokens.push(c);
      i++;
      continue;
    }
    throw new CalcError(`Unexpected "${c}"`);
  }
  if (tokens.length === 0) throw new CalcError("The expression is empty");
  return tokens;
}

/** The longest arithmetic expression in a message ("quanto fa 12*7?" gives "12*7"), if it holds one. */
export function findExpression(text: string): string | undefined {
  const candidates = text.match(/[\d(][\d\s+\-*/^%().,x×÷]*[\d)]/g) ?? [];
  return candidates
    .map((c) => c.trim())
    .filter((c) => /\d\s*[-+*/^%x×÷]\s*[\d(-]/.test(c))
    .sort((a, b) => b.length - a.length)[0];
}
