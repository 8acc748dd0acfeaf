import type { Config } from './config.js';
import { header, HttpError, type Request } from './http.js';
import { type Claims, TokenError, verifyToken } from './jwt.js';

// Who is calling: the public API key must be present and ours; the bearer token (a session's
// access token, or the API key itself) gives the claims.
export function requesterClaims(
  request: Request,
  config: Config,
  errorBody: (status: number, code: string, message: string) => Record<string, unknown>,
): { claims: Claims; token: string } {
  const apiKey = header(request, 'apikey');
  const authorization = header(request, 'authorization');
  if (!apiKey && !authorization) throw new HttpError(401, errorBody(401, 'no_api_key', 'No API key found in request'));
  if (apiKey && apiKey !== config.anonKey) throw new HttpError(401, errorBody(401, 'invalid_api_key', 'Invalid API key'));
  let token = apiKey ?? '';
  if (authorization) {
    const match = /^Bearer\s+(\S+)$/i.exec(authorization);
    if (!match) throw new HttpError(401, errorBody(401, 'bad_jwt', 'invalid JWT: Authorization is not a bearer token'));
    token = match[1];
  }
  try {
    return { claims: verifyToken(token, config.jwtSecret), token };
  } catch (error) {
    const message = error instanceof TokenError ? error.message : 'invalid JWT';
    throw new HttpError(401, errorBody(401, 'bad_jwt', message));
  }
}
