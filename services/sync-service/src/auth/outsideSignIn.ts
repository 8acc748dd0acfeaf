import { HttpError, type Request } from '../http.js';

// Sign-in through an outside provider (Google, Apple, GitHub) needs that provider; this service
// has none, so both ends of the flow answer so, instead of a page or a code that lead nowhere.

const versionHeader = { 'x-supabase-api-version': '2024-01-01' };
const providerShape = /^[a-z0-9_-]{1,40}$/;

// GET /authorize is opened in a browser, without the API key: the refusal must not need one.
export function refuseAuthorize(request: Request): HttpError {
  const provider = request.query.get('provider') ?? '';
  const named = providerShape.test(provider) ? provider : 'an outside provider';
  const message = `Sign-in with ${named} is not available: this service has no outside sign-in providers`;
  return new HttpError(400, { code: 'provider_disabled', error_code: 'provider_disabled', msg: message, message }, versionHeader);
}

// The code exchange of such a sign-in: no code was ever handed out here.
export function refuseCodeExchange(): HttpError {
  const message = 'No sign-in code is known: this service hands out none, as it has no outside sign-in providers';
  return new HttpError(404, { code: 'flow_state_not_found', error_code: 'flow_state_not_found', msg: message, message }, versionHeader);
}
